#pragma once
// Dialing: the directory, redial, hang-up and the call timer.
#include <span>

#include "core/recovery_table.h"

namespace vox {

struct Program;

void dialing_directory_command(Program& p);
void redial_command(Program& p);
void hang_up_command(Program& p);
void call_timer_command(Program& p);

// The recovery's rows for a directory entry the line refuses (core/recovery_table.h).
std::span<const RecoveryRow> dial_recovery_rows();

}  // namespace vox
