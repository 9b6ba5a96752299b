#pragma once
// File transfer and local file commands.

namespace vox {

struct Program;

void receive_command(Program& p);
void transmit_command(Program& p);
void view_command(Program& p);
void delete_command(Program& p);
void screendump_command(Program& p);

}  // namespace vox
