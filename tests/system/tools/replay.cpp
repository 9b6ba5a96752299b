// Feeds a recorded byte stream to the ANSI engine alone and prints rows 1-24 in the form
// of tmux capture-pane -p -e, for compare_cells.py (see engine_vs_tmux.sh).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include "emulation/ansi_terminal.h"
#include "emulation/cp437_map.h"
using namespace vox;
// Writes at most three bytes, enough up to U+FFFF: U+2588 becomes E2 96 88.
static void utf8(std::string& o, char32_t c) {
  if (c < 0x80) o += char(c);
  else if (c < 0x800) { o += char(0xC0 | c >> 6); o += char(0x80 | (c & 63)); }
  else { o += char(0xE0 | c >> 12); o += char(0x80 | (c >> 6 & 63)); o += char(0x80 | (c & 63)); }
}
int main(int argc, char** argv) {
  std::ifstream f(argv[1], std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(f)), {});
  // The min keeps a count beyond the end from padding the data with NULs.
  if (argc > 2) data.resize(std::min<size_t>(data.size(), std::stoul(argv[2])));
  Screen s; AnsiTerminal t(s); t.feed(data);
  // Swaps the blue and red bits: PC colour 1 is ANSI 4, and 3 is 6.
  static const int ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int r = 1; r <= 24; ++r) {
    std::string o;
    for (int c = 1; c <= 80; ++c) {
      const Cell x = s.shown_cell(r, c);
      char buf[64];
      int fg = x.fg & 7, bg = x.bg & 7;
      // Each cell starts with a reset, so blink and underline don't run on into the next.
      // Foreground 12 gives 90 + ANSI[4] = 91, background 1 gives 44.
      std::snprintf(buf, sizeof buf, "\x1b[0;%d;%d%s%sm", (x.fg >= 8 ? 90 : 30) + ANSI[fg],
                    (x.bg >= 8 ? 100 : 40) + ANSI[bg], x.blink ? ";5" : "", x.underline ? ";4" : "");
      o += buf;
      utf8(o, x.ch == 0 ? U' ' : cp437_code_point(x.ch));
    }
    std::printf("%s\x1b[0m\n", o.c_str());
  }
  // Goes to stderr, so that stdout holds only the rows; both numbers count from 0.
  std::fprintf(stderr, "cursor %d,%d\n", s.cursor_column() - 1, s.cursor_row() - 1);
}
