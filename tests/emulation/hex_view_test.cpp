// The hex view on the screen model: the row's layout, the character column, a row that
// grows in place across reads, scrolling at the bottom, the program writing in between,
// and the echo's colours.
#include "emulation/hex_view.h"

#include <gtest/gtest.h>

#include "emulation/hex_rows.h"

#include <cstdio>
#include <string>

#include "platform/base/history.h"
#include "platform/base/screen.h"

namespace vox {
namespace {

// The counter is an int because an 8-bit one would never reach 256. The result fills exactly 16
// rows.
std::string all_bytes() {
  std::string s;
  for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
  return s;
}

using test::hex_row;

std::string trimmed(const Screen& s, int row) {
  std::string t = s.row_text(row);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// The cases sit on both sides of each border: 0x1F and 0x20, 0x7E to 0x80, 0xFE and 0xFF. The
// bytes are held as int so that a failure prints a number.
TEST(HexViewChar, ControlsDelAndTheBlankGlyphAreDotsEverythingElseItself) {
  struct Case {
    int byte, shown;
  } cases[] = {{0x00, '.'}, {0x07, '.'}, {0x1B, '.'}, {0x1F, '.'}, {0x20, ' '}, {0x41, 'A'},
               {0x7E, '~'}, {0x7F, '.'}, {0x80, 0x80}, {0xB3, 0xB3}, {0xFE, 0xFE}, {0xFF, '.'}};
  for (const Case& c : cases) EXPECT_EQ(hex_view_char(static_cast<uint8_t>(c.byte)), c.shown) << c.byte;
}

// Seventeen bytes: sixteen fill row 1 and the '!' opens row 2. Among them are a clear-screen
// sequence and a BEL, which must be shown and not obeyed, hence the check for no bells.
TEST(HexView, AFullRowIsLaidOutAndTheCursorGoesToTheNextRow) {
  Screen s;
  HexView v(s);
  v.feed("\x1b[2J\x07Hi\r\n\x08\x0c\x7f\xff\x80 z!");
  // 16 bytes take 3 columns each, then come 2 blanks and 16 characters: 48 + 2 + 16 = 66.
  EXPECT_EQ(s.row_text(1).substr(0, 66),
            "1B 5B 32 4A 07 48 69 0D 0A 08 0C 7F FF 80 20 7A   .[2J.Hi......\x80 z");
  EXPECT_EQ(trimmed(s, 2), "21                                                !");
  EXPECT_EQ(s.cursor_row(), 2);
  // The cursor waits where the next byte's digits go: 1 + 3 * 1 = 4.
  EXPECT_EQ(s.cursor_column(), 4);
  EXPECT_EQ(v.bytes_in_row(), 1);
  EXPECT_EQ(s.take_bells(), 0);
}

TEST(HexView, EveryByteShowsAndNothingActsHoweverTheReadsAreCut) {
  const std::string bytes = all_bytes();
  // Cuts of 1 and 7 build rows over several reads, 16 gives one row a read, and 256 gives all rows
  // in one.
  for (std::size_t cut : {std::size_t{1}, std::size_t{7}, std::size_t{16}, std::size_t{256}}) {
    Screen s;
    s.locate(20, 1);
    s.print("marker");
    s.locate(1, 1);
    HexView v(s);
    for (std::size_t i = 0; i < bytes.size(); i += cut) v.feed(std::string_view(bytes).substr(i, cut));
    for (int r = 0; r < 16; ++r)
      EXPECT_EQ(trimmed(s, r + 1), hex_row(std::string_view(bytes).substr(16 * r, 16))) << "cut " << cut << " row " << r;
    EXPECT_EQ(trimmed(s, 17), "") << cut;
    EXPECT_EQ(trimmed(s, 20), "marker") << cut;  // FF cleared nothing, nothing moved the rows
    EXPECT_EQ(s.take_bells(), 0) << cut;
    // The sixteenth full row already moved the cursor on; the view does not wait for another byte
    // to do so.
    EXPECT_EQ(s.cursor_row(), 17) << cut;
    EXPECT_EQ(s.cursor_column(), 1) << cut;
  }
}

TEST(HexView, APartialRowGrowsInPlace) {
  Screen s;
  s.print(std::string(80, '#'));  // what the row is drawn over does not show through
  s.locate(1, 1);
  HexView v(s);
  v.feed("AB");
  EXPECT_EQ(trimmed(s, 1), hex_row("AB"));
  // Two bytes of three columns each: 1 + 3 * 2 = 7. The third byte takes it to 10.
  EXPECT_EQ(s.cursor_column(), 7);
  v.feed("C");
  EXPECT_EQ(trimmed(s, 1), hex_row("ABC"));
  EXPECT_EQ(trimmed(s, 2), "");
  EXPECT_EQ(s.cursor_row(), 1);
  EXPECT_EQ(s.cursor_column(), 10);
}

TEST(HexView, RowsScrollTheTextAreaAndLeaveRow25) {
  Screen s;
  s.locate(25, 1);
  s.print("row 25");
  s.locate(24, 1);
  HexView v(s);
  // Each full row drawn on row 24 scrolls the area by one as it ends, so the two rows of 'x' end
  // on 22 and 23 and "yz" stands on 24.
  v.feed(std::string(32, 'x') + "yz");
  EXPECT_EQ(trimmed(s, 22), hex_row(std::string(16, 'x')));
  EXPECT_EQ(trimmed(s, 23), hex_row(std::string(16, 'x')));
  EXPECT_EQ(trimmed(s, 24), hex_row("yz"));
  EXPECT_EQ(trimmed(s, 25), "row 25");
}

TEST(HexView, RowsThatScrollOffTheTopGoToTheHistory) {
  Screen s;
  History h(10);
  s.keep_history(&h);
  HexView v(s);
  std::string bytes;
  for (char c = 'a'; c <= 'z'; ++c) bytes += std::string(16, c);  // 26 full rows
  v.feed(bytes);
  // Rows 'a' to 'w' fill screen rows 1 to 23. The ends of 'x', 'y' and 'z' on row 24 scroll once
  // each, which pushes out 'a', 'b' and 'c', oldest at index 0.
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h.text(0), "61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61   aaaaaaaaaaaaaaaa");
  EXPECT_EQ(h.text(2), "63 63 63 63 63 63 63 63 63 63 63 63 63 63 63 63   cccccccccccccccc");
}

// The view is told nothing of the move and has to tell from the screen's cursor. It then draws the
// unfinished row again as a whole, "ABC" and not just "C", so the bytes of that row must be kept.
TEST(HexView, AfterTheProgramWroteTheRowStartsAgainOnAFreshLine) {
  struct Case {
    const char* name;
    int row, column;  // where the program leaves the cursor
    // Mid-line means the next row, column 1 is used as it is, and row 25 is outside the text area,
    // so the row goes to 24.
    int drawn_on;
  } cases[] = {
      {"mid-line", 1, 20, 2},
      {"on a fresh line", 5, 1, 5},
      {"on row 25", 25, 1, 24},
  };
  for (const Case& c : cases) {
    Screen s;
    HexView v(s);
    v.feed("AB");
    s.locate(c.row, c.column);
    v.feed("C");
    EXPECT_EQ(trimmed(s, c.drawn_on), hex_row("ABC")) << c.name;
    EXPECT_EQ(s.cursor_row(), c.drawn_on) << c.name;
  }
  // Column 80 written: the next glyph would start a new row, and so does the hex row.
  Screen s;
  s.locate(3, 80);
  s.print("#");
  HexView v(s);
  v.feed("A");
  EXPECT_EQ(s.char_at(3, 80), '#');
  EXPECT_EQ(trimmed(s, 4), hex_row("A"));
}

TEST(HexView, EchoedBytesTakeTheEchoColours) {
  Screen s;
  HexView v(s);
  v.set_colors(7, 1, 15, 1);
  v.feed("a");
  v.feed("b", true);
  v.feed("c");
  EXPECT_EQ(trimmed(s, 1), hex_row("abc"));
  // Byte i, from 0, has its digits in columns 3i + 1 and 3i + 2 and its character in column 51 +
  // i. The echoed 'b' is byte 1, hence 4, 5 and 52 below.
  for (int col : {1, 2, 51, 7, 8, 53}) EXPECT_EQ(s.cell(1, col).fg, 7) << col;
  for (int col : {4, 5, 52}) EXPECT_EQ(s.cell(1, col).fg, 15) << col;
  EXPECT_EQ(s.cell(1, 3).fg, 7);  // the blank between bytes is not the echo's
  EXPECT_EQ(s.cell(1, 4).bg, 1);
}

}  // namespace
}  // namespace vox
