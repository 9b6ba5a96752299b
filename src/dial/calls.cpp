#include "dial/dial_commands.h"

// Not built yet: the keys do nothing.
namespace vox {

void redial_command(Program&) {}
void hang_up_command(Program&) {}
void call_timer_command(Program&) {}

}  // namespace vox
