#pragma once
// Row 25: the help line, the status line, alerts and the Alt-number summary.
#include <string>

namespace vox {

struct Program;

void draw_help_line(Program& p);
// A console's row 25: "ttyUSB0 115200 8N1  Ctrl-] ? help  keys: host".
std::string console_line_text(Program& p);
// The ten Alt-number keys' texts across row 25; the help line instead when all are empty.
void draw_alt_summary(Program& p);
void refresh_row25(Program& p);
void show_status(Program& p);
void show_alert(Program& p);
// A figure printed into the status line from `column` on (a transmit's block count, its
// time left). It stays within the status line's 79 columns: blanks that would pass them are
// dropped, and a figure still too long starts further left, over the end of the label.
// The cursor is left behind it.
void show_status_figure(Program& p, int column, std::string text);

}  // namespace vox
