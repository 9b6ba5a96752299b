// Placing a call: the line and the terminal set up for it, the dial line sent, and the
// number and time kept for redial and the call timer. The modem's answer is not awaited;
// it shows as received text in terminal mode.
#include "dial/calls.h"

#include "core/console_io.h"
#include "core/constants.h"
#include "core/failure.h"
#include "core/line_editor.h"
#include "core/open_files.h"
#include "core/program.h"
#include "core/row25.h"
#include "core/settings.h"
#include "dial/dial_entry.h"
#include "dial/dialing_directory.h"
#include "dial/modem_dialogue.h"

namespace vox {

namespace {

constexpr int MANUAL_NUMBER_MAX = 36;

// The decimal value of a three-character code of a strip/convert group; above 255 it is 0.
long strip_code(const std::string& spec, std::size_t at) {
  const long v = numeric_value(spec.substr(at, 3));
  return v > 255 ? 0 : v;
}

void set_strip_pairs(ProgramState& s, const DialEntry& e) {
  s.applied.strip_count = e.strip_count;
  for (int k = 1; k <= e.strip_count; ++k) {
    const std::size_t g = 8 * static_cast<std::size_t>(k - 1);
    const long c = strip_code(e.strip_spec, g);
    const long r = strip_code(e.strip_spec, g + 4);
    // A negative code names no character.
    if (c < 0) throw DeviceError(ERR_ILLEGAL_FUNCTION, "strip code of pair " + std::to_string(k));
    s.applied.strip_chars[k - 1] = chr(static_cast<int>(c));
    if (r < 0) throw DeviceError(ERR_ILLEGAL_FUNCTION, "replacement code of pair " + std::to_string(k));
    s.applied.replace_chars[k - 1] = r == 0 ? std::string() : chr(static_cast<int>(r));
  }
}

void send_dial_and_start_timer(Program& p) {
  at_site(PLACE_CALL, [&] { send_dial(p); });
  p.st.dial.call_start_time = p.dev.clock.time_of_day();
}

}  // namespace

void place_call(Program& p, int entry_number) {
  ProgramState& s = p.st;
  const DialEntry e = at_site(PLACE_CALL, [&] { return read_directory_entry(p, entry_number); });
  const LineParameters before(s);
  s.applied.baud_rate = e.speed();
  s.applied.parity = std::string(1, e.parity);
  s.applied.data_bits = std::string(1, e.data_bits);
  s.applied.stop_bits = std::string(1, e.stop_bits);
  s.applied.comm_open_spec = line_spec(s);
  at_site(OPEN_LINE_FOR_ENTRY, [&] { reopen_line_or_restore(p, before); });
  s.terminal.echo_on = e.echo == 'Y';
  s.terminal.messages_on = e.messages == 'Y';
  at_site(ENTRY_STRIP_SETUP, [&] { set_strip_pairs(s, e); });
  s.applied.pacing_option = e.pacing_length != 0 ? "=P" + e.pacing() : std::string();

  clear_screen(p);
  locate(p, 1, 1);
  show_cursor(p, true);
  print(p, "===DIALING ");
  print_field(p, e.name);
  print_line(p);
  s.dial.last_dial_name = e.name;
  s.dial.last_dial_number = e.significant_number();
  if (s.dial.use_plus_prefix) s.dial.last_dial_number = s.dial.long_distance_plus + s.dial.last_dial_number;
  if (s.dial.use_minus_prefix) s.dial.last_dial_number = s.dial.long_distance_minus + s.dial.last_dial_number;
  send_dial_and_start_timer(p);
  at_site(PLACE_CALL, [&] { restore_capture(p); });
  refresh_row25(p);
}

void manual_dial(Program& p) {
  ProgramState& s = p.st;
  s.setup.comm_menu_from_dialing = false;
  // The parameters the line is open with; the menu of choice 3 changes them.
  LineParameters in_force(s);
  locate(p, 7, 1);
  print_line(p, "Current Comm Parameters are: " + s.applied.comm_open_spec);
  print_line(p);
  print(p, "Options: 1) Use Current  2) Use Default  3) Change (1/2/3 cr=Current) ");
  std::string key;
  for (;;) {
    key = wait_key(p);
    if (key == "1" || key == "2" || key == "3" || key == "\r") break;
    beep(p);
  }
  if (key != "\r") print(p, key);
  print_line(p);
  // Every choice leaves the open specification to dial with in comm_open_spec.
  if (key == "2") {
    reset_line_to_defaults(p);
  } else if (key == "3") {
    s.setup.comm_menu_from_dialing = true;
    if (p.hooks.line_parameters_menu) p.hooks.line_parameters_menu(p);
    s.setup.comm_menu_from_dialing = false;
    in_force = LineParameters(s);
    reset_options_to_defaults(p);
  } else {
    reset_options_to_defaults(p);
  }

  print_line(p);
  print(p, "===DIAL PHONE # w/o Dial Command: (cr=Cancel) ");
  s.terminal.input_max = MANUAL_NUMBER_MAX;
  read_line(p);
  s.dial.last_dial_name.clear();
  const std::string typed = s.terminal.input_line;
  auto cancelled = [&] {
    print_line(p, "(cancelled)");
    print_line(p, PROCEED_NOTICE);
    show_cursor(p, true);
  };
  if (typed.empty()) {
    cancelled();
    return;
  }
  std::string number = typed;
  if (typed[0] == '+')
    number = s.dial.long_distance_plus + typed.substr(1);
  else if (typed[0] == '-')
    number = s.dial.long_distance_minus + typed.substr(1);

  try {
    at_site(PLACE_CALL, [&] { reopen_line_or_restore(p, in_force); });
  } catch (const DeviceError& e) {
    // Default parameters the line refuses (left by an edit of the defaults that the line
    // would not take): nothing is dialled and the line stays as it was.
    if (e.code() != ERR_BAD_FILE_NAME) throw;
    beep(p);
    print_line(p);
    print_line(p, "*** Invalid communications parameters.");
    cancelled();
    return;
  }
  s.dial.last_dial_number = number;
  send_dial_and_start_timer(p);
  print_line(p);
  show_cursor(p, true);
}

}  // namespace vox
