#pragma once
// File transfer and local file commands.
#include "core/program.h"

namespace vox {

void receive_command(Program& p);
void transmit_command(Program& p);
void view_command(Program& p);
void delete_command(Program& p);
void screendump_command(Program& p);

}  // namespace vox
