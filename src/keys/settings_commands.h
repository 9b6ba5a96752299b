#pragma once
// Line and settings commands: communications parameters, the defaults editor, and the
// directory, drive and margin commands.
#include "core/program.h"

namespace vox {

void comm_parameters_menu(Program& p);
void defaults_editor(Program& p);
void change_directory_command(Program& p);
void logged_drive_command(Program& p);
void width_alarm_command(Program& p);

}  // namespace vox
