// Alt-P: the line's present parameters and a switch to one of four fixed framings, or back
// to the defaults.
#include <cstdio>

#include "core/console_io.h"
#include "core/constants.h"
#include "core/failure.h"
#include "core/line_control.h"
#include "core/program.h"
#include "core/row25.h"
#include "core/settings.h"
#include "setup/setup_commands.h"

namespace vox {

namespace {

struct FixedChoice {
  const char* speed;
  const char* parity;
  const char* data_bits;
};

// Keys 1 to 4; stop bits are always 1.
constexpr FixedChoice CHOICES[4] = {
    {"300", "E", "7"}, {"300", "N", "8"}, {"1200", "E", "7"}, {"1200", "N", "8"}};

// A character code right-aligned in three columns.
std::string code3(const std::string& ch) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%3d", ch.empty() ? 0 : static_cast<unsigned char>(ch[0]));
  return buf;
}

// The line goes down and comes back up with the new specification. A specification the
// line refuses (an option word it cannot do, left in "Comm. init." by an edit that was not
// made permanent) would leave the program without a line, and every later read would end
// it; the parameters in effect before are put back instead and the user is told.
// Returns false when that happened.
bool try_new_parameters(Program& p, const LineParameters& before) {
  try {
    at_site(COMM_PARAMETERS, [&] { reopen_line_or_restore(p, before); });
    return true;
  } catch (const DeviceError& e) {
    if (e.code() == ERR_DEVICE_UNAVAILABLE) throw;
    beep(p);
    print_line(p, "*** Invalid communications parameters.");
    print_line(p, "(present parameters still in effect)");
    return false;
  }
}

}  // namespace

void show_parameters(Program& p) {
  ProgramState& s = p.st;
  const std::string& spec = s.applied.comm_open_spec;
  // Ten columns hold a speed of up to four digits with its framing; a longer speed widens
  // the field so the stop bits still show.
  const std::size_t extra = s.applied.baud_rate.size() > 4 ? s.applied.baud_rate.size() - 4 : 0;
  reverse_colors(p);
  print(p, spec.size() > 5 ? spec.substr(5, 10 + extra) : std::string());
  normal_colors(p);
  print_line(p);
  print_line(p);
  print_line(p, std::string("Echo-") + (s.terminal.echo_on ? "Y" : "N") + " Mesg-" + (s.terminal.messages_on ? "Y" : "N") +
                    " Strip-" + (s.applied.strip_count == 0 ? std::string("N") : std::to_string(s.applied.strip_count)) +
                    " Pace-" + (s.applied.pacing_option.empty() ? std::string("N") : s.applied.pacing_option));
  for (int k = 1; k <= s.applied.strip_count && k <= 3; ++k) {
    const std::string& with = s.applied.replace_chars[k - 1];
    print_line(p, "Strip #" + std::to_string(k) + " - /" + code3(s.applied.strip_chars[k - 1]) + "/" +
                      (with.empty() ? std::string("000") : code3(with)) + "/");
  }
  print_line(p);
}

void comm_parameters_menu(Program& p) {
  ProgramState& s = p.st;
  beep(p);
  clear_screen(p);
  print_line(p);
  print_line(p, "===COMMUNICATIONS PARAMETERS===");
  print_line(p);
  print(p, "Present parameters: ");
  show_parameters(p);
  print_line(p, "Options:");
  print_line(p, "   1 -  300,E,7,1  (text)      2 -  300,N,8,1  (binary)");
  print_line(p, "   3 - 1200,E,7,1  (text)      4 - 1200,N,8,1  (binary)");
  print_line(p, std::string(15, ' ') + "F - reset params to defaults");
  print_line(p, std::string(15, ' ') + "X - exit to terminal");
  print(p, "Choose: ");
  for (;;) {
    std::string key = upper(wait_key(p));
    if (cancel_key(p, key)) key = "X";
    if (key == "X") {
      print_line(p, "X");
      print_line(p);
      print_line(p, "(present parameters still in effect)");
      break;
    }
    if (key == "F") {
      print_line(p, "F");
      const LineParameters before(s);
      reset_line_to_defaults(p);
      if (!try_new_parameters(p, before)) break;
      print_line(p);
      print(p, "Parameters reset to:");
      show_parameters(p);
      break;
    }
    // An extended key starts with NUL and has no numeric value.
    const long n = key.size() == 1 ? numeric_value(key) : 0;
    if (n < 1 || n > 4) {
      beep(p);
      continue;
    }
    print_line(p, number_text(n));
    const LineParameters before(s);
    const FixedChoice& c = CHOICES[n - 1];
    s.applied.baud_rate = c.speed;
    s.applied.parity = c.parity;
    s.applied.data_bits = c.data_bits;
    s.applied.stop_bits = "1";
    show_cursor(p, true);
    s.applied.comm_open_spec = line_spec(s);
    if (!try_new_parameters(p, before)) break;
    print_line(p);
    print(p, "New parameters are: ");
    show_parameters(p);
    break;
  }
  if (s.setup.comm_menu_from_dialing) return;
  print_line(p, PROCEED_NOTICE);
  refresh_row25(p);
}

}  // namespace vox
