#pragma once
// Start-up: the title screen, the defaults, the function keys, the line, and into the
// terminal. Returns the program's exit status.

namespace vox {

struct Program;

int run_program(Program& p);

// The history of scrolled-off rows sized as the run asks and handed to the screen; what
// it holds already is kept (a restart).
void keep_history(Program& p);

// The halves of the title screen, for tests and the leaving of a cancelled start.
void draw_title_left(Program& p);
void draw_title_right(Program& p);

}  // namespace vox
