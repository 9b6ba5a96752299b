#include "dial/dial_commands.h"

// The dialing commands are not built yet: their keys do nothing.
namespace vox {

void dialing_directory_command(Program&) {}
void redial_command(Program&) {}
void hang_up_command(Program&) {}
void call_timer_command(Program&) {}

}  // namespace vox
