#pragma once
// Dialing: the directory, redial, hang-up and the call timer.

namespace vox {

struct Program;

void dialing_directory_command(Program& p);
void redial_command(Program& p);
void hang_up_command(Program& p);
void call_timer_command(Program& p);

}  // namespace vox
