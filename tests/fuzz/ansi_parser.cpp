// Line bytes through the ANSI mode: the parser and interpreter on the screen model. The
// first byte chooses the flavour (a VT host's or bulletin-board art's), how the rest is cut
// into reads and whether it passes the UTF-8 filter first. After every read the remote must
// not have reached row 25, the cursor must be on the area (inside the region under origin
// mode), and every answer must be one the terminal gives: the status "ok", the attributes of
// a VT102, its parameters report, or a position report on the area. A read that neither ends
// nor cuts short a tune must leave rows 1-24 as they were: music is never drawn. At the end
// a report must say exactly where the cursor is.
//
// Every fourth read goes to a copy of the screen while a window of the program's covers the
// shown one (as the session does): the window must stay untouched, and once it closes, rows
// 1-24 and the cursor must be exactly what the same bytes drew on a screen never covered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "emulation/ansi_terminal.h"
#include "emulation/utf8_decoder.h"
#include "platform/base/screen.h"

namespace {

using namespace vox;

// The number at the front of s, taking it off; -1 when there is none or it starts with 0 (a
// report's numbers are 1 or more, written plainly).
int take_number(std::string_view& s) {
  if (s.empty() || s[0] < '1' || s[0] > '9') return -1;
  int n = 0;
  while (!s.empty() && s[0] >= '0' && s[0] <= '9' && n < 1000) {
    n = n * 10 + (s[0] - '0');
    s.remove_prefix(1);
  }
  return n;
}

void check_answers(std::string_view a) {
  if (a.size() > AnsiTerminal::MAX_ANSWERS) std::abort();
  while (!a.empty()) {
    if (a.starts_with("\x1b[0n") || a.starts_with("\x1b[?6c")) {
      a.remove_prefix(a[2] == '?' ? 5 : 4);
      continue;
    }
    if (a.starts_with("\x1b[2;1;1;128;128;1;0x") || a.starts_with("\x1b[3;1;1;128;128;1;0x")) {
      a.remove_prefix(20);
      continue;
    }
    if (!a.starts_with("\x1b[")) std::abort();
    a.remove_prefix(2);
    const int row = take_number(a);
    if (!a.starts_with(";")) std::abort();
    a.remove_prefix(1);
    const int col = take_number(a);
    if (!a.starts_with("R")) std::abort();
    a.remove_prefix(1);
    if (row < 1 || row > TEXT_ROWS || col < 1 || col > SCREEN_COLS) std::abort();
  }
}

void check_cursor(const Screen& screen, const AnsiTerminal& terminal) {
  const int row = screen.cursor_row(), col = screen.cursor_column();
  const int top = terminal.top_margin(), bottom = terminal.bottom_margin();
  if (row < 1 || row > TEXT_ROWS || col < 1 || col > SCREEN_COLS) std::abort();
  if (top < 1 || top >= bottom || bottom > TEXT_ROWS) std::abort();
  if (terminal.origin_mode() && (row < top || row > bottom)) std::abort();
}

std::string area(const Screen& screen) {
  std::string cells;
  for (int r = 1; r <= TEXT_ROWS; ++r)
    for (int c = 1; c <= SCREEN_COLS; ++c) {
      const Cell& x = screen.cell(r, c);
      cells += {static_cast<char>(x.ch), static_cast<char>(x.fg), static_cast<char>(x.bg),
                static_cast<char>(x.blink | x.underline << 1)};
    }
  return cells;
}

// What ends or cuts short a tune.
bool has_tune_end(std::string_view piece) { return piece.find_first_of("\x0e\x18\x1a\x1b") != piece.npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Screen screen;
  screen.locate(25, 1);
  screen.print("status");
  const auto status = screen.row_text(25);
  screen.locate(1, 1);
  const bool bbs = data[0] & 0x80;
  AnsiTerminal terminal(screen, bbs ? AnsiFlavour::bbs : AnsiFlavour::vt);
  Utf8Decoder decoder;
  AnsiSink sink{terminal};
  const bool utf8 = data[0] & 1;
  const size_t cut = 1 + ((data[0] & 0x7F) >> 1);
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  // The same bytes on a screen no window ever covers.
  Screen plain = screen;
  AnsiTerminal plain_terminal(plain, bbs ? AnsiFlavour::bbs : AnsiFlavour::vt);
  Utf8Decoder plain_decoder;
  AnsiSink plain_sink{plain_terminal};
  Screen under, window;
  for (int read = 0; !rest.empty(); ++read) {
    auto piece = rest.substr(0, cut);
    rest.remove_prefix(piece.size());
    const bool covered = read % 4 == 3;
    if (covered) {
      under = screen;
      terminal.draw_on(under);
      screen.locate(12, 30);
      screen.print("window");
      window = screen;
    }
    Screen& drawn = covered ? under : screen;
    const bool tune = terminal.in_music();
    const std::string before = tune ? area(drawn) : std::string();
    if (utf8) {
      decoder.feed(piece, sink);
      plain_decoder.feed(piece, plain_sink);
    } else {
      terminal.feed(piece);
      plain_terminal.feed(piece);
    }
    check_answers(terminal.take_answers());
    check_cursor(drawn, terminal);
    if (tune && terminal.in_music() && !has_tune_end(piece) && area(drawn) != before) std::abort();
    if (covered) {
      if (!screen.same_text_rows(window)) std::abort();
      screen.restore_text_area(under);
      terminal.draw_on(screen);
      if (!screen.same_text_rows(plain) || screen.cursor_row() != plain.cursor_row() ||
          screen.cursor_column() != plain.cursor_column() ||
          screen.reverse_text_area() != plain.reverse_text_area())
        std::abort();
    }
    plain_terminal.take_answers();
  }
  decoder.flush(sink);
  plain_decoder.flush(plain_sink);
  if (!screen.same_text_rows(plain) || screen.cursor_row() != plain.cursor_row() ||
      screen.cursor_column() != plain.cursor_column())
    std::abort();
  check_answers(terminal.take_answers());
  check_cursor(screen, terminal);
  if (screen.row_text(25) != status) std::abort();
  // CAN ends whatever sequence, string or tune was under way (art draws it as a glyph), so
  // the request that follows is read; only the SAUCE record of art may still take it.
  terminal.feed("\x18");
  check_cursor(screen, terminal);
  const int row = screen.cursor_row() - (terminal.origin_mode() ? terminal.top_margin() - 1 : 0);
  const std::string expected = "\x1b[" + std::to_string(row) + ";" + std::to_string(screen.cursor_column()) + "R";
  const bool skipping = terminal.skipping_file_end();
  terminal.feed("\x1b[6n");
  if (!skipping && terminal.take_answers() != expected) std::abort();
  return 0;
}
