#pragma once
// Row 25 (help line, status line, alerts) and the helpers that reopen shared files.
#include "core/program.h"

namespace vox {

void draw_help_line(Program& p);
// The ten Alt-number keys' texts across row 25; the help line instead when all are empty.
void draw_alt_summary(Program& p);
void refresh_row25(Program& p);
void show_status(Program& p);
void show_alert(Program& p);
void restore_capture(Program& p);
void restore_printer(Program& p);
void close_program_files(Program& p);

}  // namespace vox
