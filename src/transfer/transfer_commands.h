#pragma once
// File transfer and local file commands.
#include <span>

#include "core/recovery_table.h"

namespace vox {

struct Program;

void receive_command(Program& p);
void transmit_command(Program& p);
void view_command(Program& p);
void delete_command(Program& p);
void screendump_command(Program& p);

// The recovery's rows for the file commands' sites and a full disk (core/recovery_table.h).
std::span<const RecoveryRow> transfer_recovery_rows();

}  // namespace vox
