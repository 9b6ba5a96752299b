#pragma once
// Placing a call from the dialing directory screen: an entry by its number, or a number
// typed by hand.

namespace vox {

struct Program;

// Dials entry 1 to 60 with the long distance prefixes chosen at the directory prompt
// (use_plus_prefix, use_minus_prefix), while the directory file is in use. Ends in
// terminal mode; a line that refuses the entry's parameters or strip pairs comes back
// through the recovery to the directory's revise menu.
void place_call(Program& p, int entry_number);
// Dialing by hand, on the screen the directory has cleared after giving back the file slot;
// returns to the directory, which resumes terminal mode.
void manual_dial(Program& p);

}  // namespace vox
