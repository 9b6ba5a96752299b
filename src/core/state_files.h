#pragma once
// Where the program keeps its state files: the defaults (voxline.def), the function keys
// (voxline.key) and the dialing directory (voxline.dir). The program's own start keeps them
// in the current directory of the current drive, as it always has, so a change of the
// logged drive or of its directory changes which files it uses. A console keeps them in its
// own directory (RunOptions::state_dir), which no drive command moves and which leaves the
// directory it was started in as it found it.
#include "platform/files/dos_files.h"

namespace vox {

struct Program;

// False when this run keeps no state files at all: a console whose directory could not be
// made. Its settings then last for the session only.
bool state_files_kept(const Program& p);

// The files the state files' names are taken in: the drives' own for the program's start,
// else the state directory alone as drive C:. Throws DeviceError 71 (with the reason) when
// this run keeps none.
DosFiles& state_files(Program& p);

// The same, or null when this run keeps none.
const DosFiles* state_files_if_kept(Program& p);

}  // namespace vox
