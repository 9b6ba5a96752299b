#include "core/console_io.h"

#include <cctype>

#include "core/constants.h"
#include "core/program.h"

namespace vox {

void print(Program& p, std::string_view text) {
  p.dev.screen.print(text);
  // The screen only counts bells while printing; they are sounded here, one beep each, after the
  // whole text is out.
  for (int b = p.dev.screen.take_bells(); b > 0; --b) p.dev.speaker.beep();
}

void print_line(Program& p, std::string_view text) {
  print(p, text);
  print(p, "\r");
}

void locate(Program& p, int row, int column) { p.dev.screen.locate(row, column); }

void print_at(Program& p, int row, int column, std::string_view text) {
  locate(p, row, column);
  print(p, text);
}

// There is a single saved place, so a nested save overwrites the outer one.
void save_cursor(Program& p) {
  p.st.terminal.saved_row = p.dev.screen.cursor_row();
  p.st.terminal.saved_column = p.dev.screen.cursor_column();
}

void restore_cursor(Program& p) { locate(p, p.st.terminal.saved_row, p.st.terminal.saved_column); }
void show_cursor(Program& p, bool on) {
  p.st.terminal.cursor_wanted = on;
  p.dev.screen.show_cursor(on);
}
void set_colors(Program& p, int fg, int bg) { p.dev.screen.set_colors(fg, bg); }
void normal_colors(Program& p) { set_colors(p, p.st.applied.fg_color, p.st.applied.bg_color); }
void reverse_colors(Program& p) { set_colors(p, p.st.applied.bg_color, p.st.applied.fg_color); }
void hi_colors(Program& p) { set_colors(p, p.st.applied.hi_color, p.st.applied.bg_color); }
void clear_screen(Program& p) { p.dev.screen.clear(); }
void beep(Program& p) { p.dev.speaker.beep(); }

void pause_ticks(Program& p, double ticks) {
  p.dev.speaker.tone(SILENT_TONE_HZ, ticks);
  p.dev.speaker.tone(SILENT_TONE_HZ, 1);
  p.dev.speaker.wait_idle();
}

namespace {

// A prompt or a window waits for its key while the remote may go on sending. What arrives
// goes on into the receive buffer, and once that is nearly full the remote is held with XOFF
// as the terminal loop holds it (again whenever more arrives while it stays full); the loop
// sends XON when it has read everything. Otherwise it all waits in the device's own queue,
// which on a serial port can overflow a few seconds into a menu.
void take_in_line(Program& p) {
  SerialLine& line = p.dev.line;
  const SerialLine::Intake in = line.take_in();
  if (p.run.no_xon_xoff || in.free >= 128) return;
  if (p.st.terminal.xoff_sent && in.taken == 0) return;
  try {
    line.write(std::string(1, XOFF));
    p.st.terminal.xoff_sent = true;
  } catch (const DeviceError&) {
    // A prompt is no place for a line failure: the terminal loop meets it at its next read
    // or write, and sends its own XOFF then.
  }
}

}  // namespace

std::string wait_key(Program& p) {
  for (;;) {
    std::string k = p.dev.keys.poll_key();
    if (!k.empty()) {
      ++p.st.terminal.keys_waited;
      p.st.terminal.answered_ms = p.dev.clock.now_ms();
      return k;
    }
    take_in_line(p);
    SerialLine::IntakeWait intake(p.dev.line);
    p.dev.waiter.wait(true, true, std::nullopt);
  }
}

bool cancel_key(const Program& p, const std::string& key) { return p.run.esc_cancels && key == std::string(1, ESC); }

std::string answer_key(Program& p) {
  std::string k = wait_key(p);
  // Extended keys are two bytes and control keys lie below 32, so neither is echoed. The echo
  // shows the key as typed, before upper-casing.
  if (k.size() == 1 && static_cast<unsigned char>(k[0]) >= 32) print(p, k);
  return upper(k);
}

std::string number_text(long n) { return lead_blank(n) + " "; }
// A minus sign takes the place of the blank: 42 gives " 42" and -5 gives "-5".
std::string lead_blank(long n) { return n < 0 ? std::to_string(n) : " " + std::to_string(n); }

std::string padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace vox
