#pragma once
// Texts the program shows on many screens, written out here rather than taken from the
// program's constants, so that a changed text is a failing test.
#include <string>

namespace vox::sim {

// Row 1 after start-up, and after every command that hands the screen back to the terminal.
inline const std::string PROCEED = "===Proceed ...";
// Row 25 at rest: the help line after its one leading blank.
inline const std::string HELP_ROW =
    " ^PrtSc=prnt PgUp=tran PgDn=recv V=view D=dial E=echo M=mesg X=exit HOME=Help";

}  // namespace vox::sim
