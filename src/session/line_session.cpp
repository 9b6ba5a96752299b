#include "session/line_session.h"

#include <optional>

#include "core/console_io.h"
#include "core/constants.h"
#include "core/failure.h"
#include "core/program.h"
#include "core/row25.h"
#include "platform/base/pc_key_codes.h"
#include "platform/files/session_log.h"
#include "session/commands.h"

namespace vox {

void map_received(RunOptions& run, std::string& chunk) {
  const CharMaps& m = run.maps;
  if (!m.inlcrnl && !m.icrnl && !m.igncr) {
    std::erase(chunk, LF);
    return;
  }
  std::string out;
  out.reserve(chunk.size());
  for (char c : chunk) {
    if (c == CR) {
      if (m.igncr) continue;  // dropped: not even remembered as a line end
      if (!m.icrnl) {
        out.push_back(CR);
        run.shown_cr_last = true;
        continue;
      }
      // Taken as LF: a new line only where an LF would make one, but the LF that usually
      // follows a CR must not make a second.
      if (m.inlcrnl && !run.shown_cr_last) out.push_back(CR);
      run.shown_cr_last = m.inlcrnl;
      continue;
    }
    if (c == LF) {
      if (m.inlcrnl && !run.shown_cr_last) out.push_back(CR);
      run.shown_cr_last = false;
      continue;
    }
    out.push_back(c);
    run.shown_cr_last = false;
  }
  chunk.swap(out);
}

std::string key_to_send(const CharMaps& maps, const std::string& key_text) {
  if (maps.obsdel && key_text == std::string(1, BS)) return std::string(1, '\x7f');
  if (maps.odelbs && key_text == std::string(1, '\x7f')) return std::string(1, BS);
  if (key_text == std::string(1, CR)) return maps.enter();
  return key_text;
}

bool line_lost(Program& p) {
  LineBackend* b = p.dev.line.backend();
  return p.run.reconnect && b && b->vanished();
}

namespace {

// Prints in the terminal's text area, also under the split screen (whose cursor is on row
// 25), then puts the cursor back where the loop expects it.
void say(Program& p, const std::string& text, bool end_line = false) {
  ProgramState& s = p.st;
  if (s.terminal.split_screen_on) {
    restore_cursor(p);
    show_cursor(p, false);
  }
  print_line(p);
  print(p, text);
  if (end_line) print_line(p);
  if (s.terminal.split_screen_on) {
    save_cursor(p);
    locate(p, 25, s.terminal.split_column);
    show_cursor(p, true);
  }
}

std::string shown_name(const std::string& name) { return name.empty() ? "the serial device" : name.substr(0, 60); }

// A device --auto found, after "*** Connected: " or "*** Line lost: ": a stable name's end
// tells one adapter from another (usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0), so a long
// one keeps its end.
std::string found_name(const std::string& name) {
  constexpr std::size_t room = 65;
  return name.size() <= room ? name : "..." + name.substr(name.size() - (room - 3));
}

// With --auto, or where the watch has its own word (a socket tried again on a timer), row
// 25 says the program waits, for as long as it does.
std::string waiting_status(Program& p) {
  if (p.run.auto_device) return " Waiting for a serial device to be plugged in  (Alt-X leaves)";
  return p.dev.line.waiting_status();
}

void show_waiting_for_device(Program& p) {
  ProgramState& s = p.st;
  const std::string status = waiting_status(p);
  if (status.empty()) return;
  const std::string kept = s.terminal.status_text;
  s.terminal.status_text = status;
  show_status(p);
  s.terminal.status_text = kept;
}

}  // namespace

void await_line_return(Program& p) {
  SerialLine& line = p.dev.line;
  const bool any_device = p.run.auto_device;
  const std::string device = line.backend()->device_name();
  const std::string name = any_device ? found_name(device) : shown_name(device);
  if (!line.watch_for_return(p.dev.clock)) return;
  if (!any_device || !device.empty()) {
    beep(p);
    say(p, "*** Line lost: " + name);
  }
  say(p, any_device ? "*** Waiting for a serial device; Alt-X leaves." : "*** Waiting for it to come back; Alt-X leaves.");
  show_waiting_for_device(p);
  const bool status_shown = !waiting_status(p).empty();
  const std::string alt_x = std::string(1, '\0') + static_cast<char>(keycode::ALT_X);
  std::string told;  // the last refusal said
  for (;;) {
    if (line.try_return()) break;
    // A device that appeared but cannot be used (no RS-485, busy, no access) is said once:
    // the user would otherwise wait for nothing.
    if (any_device && !line.return_failure().empty() && line.return_failure() != told) {
      told = line.return_failure();
      beep(p);
      say(p, "*** " + told.substr(0, 75));
      show_waiting_for_device(p);
    }
    const std::string key = at_site(TERMINAL_LOOP_KEYS, [&] { return p.dev.keys.poll_key(); });
    if (key.empty()) {
      p.dev.waiter.wait(true, true, std::nullopt);
      continue;
    }
    if (key != alt_x) continue;
    exit_command(p);  // leaves the program, or comes back with the user still waiting
    say(p, "*** Still waiting for " + (any_device ? std::string("a serial device") : name) + "; Alt-X leaves.");
    show_waiting_for_device(p);
  }
  // Whatever XOFF was out went to the device that vanished.
  p.st.terminal.xoff_sent = false;
  beep(p);
  if (!any_device) {
    say(p, "*** Line back: " + name, true);
    if (status_shown) refresh_row25(p);
    return;
  }
  say(p, "*** Connected: " + found_name(line.backend()->device_name()), true);
  refresh_row25(p);
}

void report_log_stop(Program& p) {
  if (!p.run.log) return;
  const std::optional<std::string> why = p.run.log->take_stop_notice();
  if (!why) return;
  beep(p);
  print_line(p);
  // The file is named, so a user with several logs knows which one to free space for; a
  // long path keeps its end (the file's own name), the reason always shows whole.
  const std::string head = "*** Session log stopped: ";
  const std::string reason = ": " + why->substr(0, 50);
  std::string path = p.run.log->path();
  const size_t room = 79 - head.size() - reason.size();
  if (path.size() > room) path = "..." + path.substr(path.size() - (room - 3));
  print_line(p, head + path + reason);
}

}  // namespace vox
