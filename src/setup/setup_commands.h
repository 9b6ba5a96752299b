#pragma once
// Line and settings commands: communications parameters, the defaults editor, and the
// directory, drive and margin commands.
#include <span>
#include <string>

#include "core/recovery_table.h"

namespace vox {

struct Program;

// Alt-P. With comm_menu_from_dialing set it returns to the dialing dialogue instead of
// ending with the proceed notice.
void comm_parameters_menu(Program& p);
// The present parameters block of the menu, continuing the current screen line.
void show_parameters(Program& p);

// Alt-F.
void defaults_editor(Program& p);

// The recovery's rows for the defaults editor's line (core/recovery_table.h).
std::span<const RecoveryRow> setup_recovery_rows();

void working_directory_command(Program& p);  // Alt-G
void logged_drive_command(Program& p);      // Alt-L
void width_alarm_command(Program& p);       // Alt-W

// The two working-directory routines behind Alt-G, with the disk system's return codes
// (DosFiles::RC_OK, RC_PATH_NOT_FOUND, RC_INVALID_DRIVE, and 63 for a buffer shorter than
// 64 characters); the user sees them as numbers.
// path: drive, ":", an absolute path and a trailing NUL. Changes that drive's directory.
int change_dir(Program& p, const std::string& path);
// Writes the current directory of the drive named by the first character of drive into
// the start of buffer, without drive and leading "\", followed by a NUL.
int get_dir(Program& p, std::string& buffer, const std::string& drive);

}  // namespace vox
