/*
 * Loads a type's terminfo entry, tests its cursor-addressing string, then restores the previously
 * current terminal.
 */
#include "platform/console/terminal_type.h"

#define NCURSES_NOMACROS
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

namespace vox {

TypeCheck check_terminal_type(const char* type, int fd) {
  TERMINAL* const before = cur_term;
  int err = 0;
  // Passing err matters: with a null pointer setupterm prints a message and exits the program.
  if (setupterm(type, fd, &err) != OK) return TypeCheck::UNKNOWN;
  const char* cup = tigetstr("cup");
  const bool can = cup && cup != reinterpret_cast<char*>(-1) && *cup;
  del_curterm(cur_term);
  set_curterm(before);
  return can ? TypeCheck::USABLE : TypeCheck::NO_CURSOR_ADDRESSING;
}

}  // namespace vox
