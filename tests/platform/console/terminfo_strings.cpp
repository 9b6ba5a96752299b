/*
 * Reads one string capability from a named terminfo entry, then puts the caller's current terminal
 * back.
 */
#include "terminfo_strings.h"

#include <fcntl.h>
#include <unistd.h>

#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace vox {

std::string terminfo_string(const std::string& term, const char* cap) {
  const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  TERMINAL* before = cur_term;
  int err = 0;
  std::string out;
  if (setupterm(term.c_str(), fd, &err) == OK) {
    const char* s = tigetstr(cap);
    // The copy must come before del_curterm, which frees the entry that s points into.
    if (s && s != reinterpret_cast<char*>(-1)) out = s;
    del_curterm(cur_term);
    set_curterm(before);
  }
  if (fd >= 0) ::close(fd);
  return out;
}

}  // namespace vox
