#include "keys/settings_commands.h"

// Not built yet: the keys do nothing.
namespace vox {

void comm_parameters_menu(Program&) {}
void defaults_editor(Program&) {}
void change_directory_command(Program&) {}
void logged_drive_command(Program&) {}
void width_alarm_command(Program&) {}

}  // namespace vox
