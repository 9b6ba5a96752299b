#pragma once
// Questions about a terminal type asked of its terminfo entry before the terminal library
// takes the terminal over. Apart from the rest, as the library's capability names
// (lines, columns, ...) are macros that would clash with ordinary names.
namespace vox {

enum class TypeCheck { UNKNOWN, NO_CURSOR_ADDRESSING, USABLE };

// Whether type has an entry, and whether that entry can place the cursor. fd is the
// terminal the entry would drive; nothing is written to it.
TypeCheck check_terminal_type(const char* type, int fd);

}  // namespace vox
