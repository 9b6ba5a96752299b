#pragma once
// Row 25: the help line, the status line, alerts and the Alt-number summary.
#include "core/program.h"

namespace vox {

void draw_help_line(Program& p);
// The ten Alt-number keys' texts across row 25; the help line instead when all are empty.
void draw_alt_summary(Program& p);
void refresh_row25(Program& p);
void show_status(Program& p);
void show_alert(Program& p);

}  // namespace vox
