#include "core/row25.h"

#include <algorithm>

#include "core/console_io.h"
#include "core/constants.h"
#include "core/program.h"
#include "core/programmable_keys.h"

namespace vox {

std::string console_line_text(Program& p) {
  // "COM1:115200,N,8,1,CS,DS": the speed and the frame in effect now.
  const std::string& spec = p.st.applied.comm_open_spec;
  std::string fields[4];
  std::size_t at = spec.find(':');
  for (std::string& f : fields) {
    if (at == std::string::npos) break;
    const std::size_t end = spec.find(',', at + 1);
    f = spec.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    at = end;
  }
  LineBackend* b = p.dev.line.backend();
  std::string name = b ? b->device_name() : std::string();
  if (const std::size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  if (name.empty()) name = p.st.applied.comm_port.empty() ? "COM1" : p.st.applied.comm_port;
  std::string text = name.substr(0, 24) + " " + fields[0] + " " + fields[2] + fields[1] + fields[3] + "  Ctrl-] ? help  " +
                     (p.run.keys == KeyMap::Host ? "keys: host" : "keys: PC");
  return text;
}

void draw_help_line(Program& p) {
  ProgramState& s = p.st;
  locate(p, 25, 1);
  if (s.applied.line25_help_on && p.run.console) {
    // Where the line goes and how to reach the commands, in place of the PC keys' line.
    std::string text = console_line_text(p);
    text.resize(SCREEN_COLS - 2, ' ');
    normal_colors(p);
    print(p, " ");
    reverse_colors(p);
    print(p, text);
    normal_colors(p);
  } else if (s.applied.line25_help_on) {
    normal_colors(p);
    print(p, " ");
    reverse_colors(p);
    print(p, HELP_LINE);
    normal_colors(p);
    // The help line is shorter than a status line: blank what a status line left behind.
    print(p, "  ");
  } else {
    print(p, BLANK_ROW);
  }
  restore_cursor(p);
}

void draw_alt_summary(Program& p) {
  ProgramState& s = p.st;
  for (int k = 1; k <= ALT_NUMBER_KEYS; ++k) {
    // Each key gets eight columns: key 1 starts at column 1, key 10, labelled 0, at column 73.
    locate(p, 25, 8 * (k - 1) + 1);
    normal_colors(p);
    print(p, std::to_string(k % 10));
    // Column 80 stays unwritten: key 10 shows six characters.
    print_key_text(p, p.alt_keys[k - 1], k == ALT_NUMBER_KEYS ? 6 : 7, s.applied.bg_color, s.applied.fg_color);
  }
  normal_colors(p);
  restore_cursor(p);
  bool any = std::any_of(p.alt_keys.begin(), p.alt_keys.end(), [](const std::string& t) { return !t.empty(); });
  if (!any) draw_help_line(p);
}

void refresh_row25(Program& p) {
  save_cursor(p);
  if (!p.alt_keys[0].empty()) {
    show_cursor(p, true);
    draw_alt_summary(p);
  } else {
    draw_help_line(p);
  }
  restore_cursor(p);
}

void show_status(Program& p) {
  ProgramState& s = p.st;
  // An arrow, 77 characters and an arrow fill columns 1 to 79. The cut is made in the shared text,
  // so a later alert shows it shortened too.
  if (s.terminal.status_text.size() > 77) s.terminal.status_text.resize(77);
  save_cursor(p);
  locate(p, 25, 1);
  set_colors(p, 31, s.applied.bg_color);
  print(p, chr(16));
  reverse_colors(p);
  std::string text = s.terminal.status_text;
  text.resize(77, ' ');
  print(p, text);
  set_colors(p, 31, s.applied.bg_color);
  print(p, chr(17));
  normal_colors(p);
  restore_cursor(p);
}

void show_status_figure(Program& p, int column, std::string text) {
  // Column 80 of row 25 belongs to no display, so none redraws it: a figure that reached it
  // would stay there after the transfer, and one past it would scroll the text area.
  constexpr int last = SCREEN_COLS - 1;
  const auto end = [&] { return column + static_cast<int>(text.size()) - 1; };
  while (!text.empty() && text.back() == ' ' && end() > last) text.pop_back();
  if (text.size() > static_cast<std::size_t>(last - 1)) text.resize(static_cast<std::size_t>(last - 1));
  if (end() > last) column = last - static_cast<int>(text.size()) + 1;
  locate(p, 25, column);
  print(p, text);
}

void show_alert(Program& p) {
  hi_colors(p);
  print(p, "<<" + p.st.terminal.status_text + ">>");
  normal_colors(p);
}

}  // namespace vox
