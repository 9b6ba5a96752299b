#include "dial/dial_commands.h"

// Not built yet: the key does nothing.
namespace vox {

void dialing_directory_command(Program&) {}

}  // namespace vox
