#include "platform/base/screen.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace vox {
namespace {

// A check_row of 0 means that only the cursor is checked, which works because no screen row has
// that number.
struct TeletypeCase {
  const char* name;
  int start_row, start_col;
  std::string text;
  int row, col;          // cursor afterwards
  int check_row, check_col;
  char expect;           // character at (check_row, check_col)
};

// Named by its name in test listings, not by its bytes.
void PrintTo(const TeletypeCase& c, std::ostream* os) { *os << c.name; }

class TeletypeRules : public ::testing::TestWithParam<TeletypeCase> {};

TEST_P(TeletypeRules, MovesAndDraws) {
  const TeletypeCase& c = GetParam();
  Screen s;
  s.locate(c.start_row, c.start_col);
  s.print(c.text);
  EXPECT_EQ(s.cursor_row(), c.row) << c.name;
  EXPECT_EQ(s.cursor_column(), c.col) << c.name;
  if (c.check_row) {
    EXPECT_EQ(static_cast<char>(s.char_at(c.check_row, c.check_col)), c.expect) << c.name;
  }
}

// Wrapping waits for the next glyph: 80 characters leave the cursor pending on row 1, so a
// following CR ends that line once and lands on row 2, not 3. On row 24 the delayed wrap scrolls,
// which moves 'p' to row 23 before 'q' is drawn. NUL needs the counted string constructor, as a
// plain literal would end at it.
INSTANTIATE_TEST_SUITE_P(
    Screen, TeletypeRules,
    ::testing::Values(
        TeletypeCase{"cr goes to next row", 3, 10, "\r", 4, 1, 0, 0, 0},
        TeletypeCase{"lf goes to next row too", 3, 10, "\n", 4, 1, 0, 0, 0},
        TeletypeCase{"cr lf is two line ends", 3, 10, "\r\n", 5, 1, 0, 0, 0},
        TeletypeCase{"cr on row 24 scrolls", 24, 5, "x\r", 24, 1, 23, 5, 'x'},
        TeletypeCase{"line end on row 25 scrolls 1-24 and lands on 24", 25, 5, "y\r", 24, 1, 25, 5, 'y'},
        TeletypeCase{"28 moves right", 2, 2, "\x1c", 2, 3, 0, 0, 0},
        TeletypeCase{"29 moves left", 2, 2, "\x1d", 2, 1, 0, 0, 0},
        TeletypeCase{"29 at column 1 goes to 80 above", 5, 1, "\x1d", 4, 80, 0, 0, 0},
        TeletypeCase{"29 at home does nothing", 1, 1, "\x1d", 1, 1, 0, 0, 0},
        TeletypeCase{"tab to column 9", 1, 1, "\t", 1, 9, 1, 1, ' '},
        TeletypeCase{"tab at 9 writes a blank and goes to 17", 1, 9, "\t", 1, 17, 0, 0, 0},
        TeletypeCase{"tab at 8 writes one blank", 1, 8, "\t", 1, 9, 0, 0, 0},
        TeletypeCase{"BS is a glyph", 1, 1, "\x08", 1, 2, 1, 1, '\x08'},
        TeletypeCase{"ESC is a glyph", 1, 1, "\x1b[2J", 1, 5, 1, 1, '\x1b'},
        TeletypeCase{"NUL is a glyph", 1, 1, std::string(1, '\0'), 1, 2, 1, 1, '\0'},
        TeletypeCase{"column 80 then next glyph wraps", 1, 80, "ab", 2, 2, 2, 1, 'b'},
        TeletypeCase{"80 columns then cr is one line end", 1, 1, std::string(80, 'z') + "\r", 2, 1, 1, 80, 'z'},
        TeletypeCase{"wrap on row 24 scrolls", 24, 80, "pq", 24, 2, 23, 80, 'p'},
        TeletypeCase{"erase sequence", 1, 1, "ab\x1d \x1d", 1, 2, 1, 2, ' '}));

// Reading the bell count also resets it, hence 2 and then 0.
TEST(Screen, BellCountsAndFormFeedClears) {
  Screen s;
  s.print("hello\a\a");
  EXPECT_EQ(s.take_bells(), 2);
  EXPECT_EQ(s.take_bells(), 0);
  s.locate(10, 10);
  s.print("\f");
  EXPECT_EQ(s.cursor_row(), 1);
  EXPECT_EQ(s.cursor_column(), 1);
  EXPECT_EQ(s.char_at(1, 1), ' ');
}

TEST(Screen, Row25NeverScrolls) {
  Screen s;
  s.locate(25, 1);
  s.print("status");
  s.locate(24, 1);
  for (int i = 0; i < 30; ++i) s.print("line\r");
  EXPECT_EQ(s.row_text(25).substr(0, 6), "status");
}

TEST(Screen, ColoursAndBlink) {
  Screen s;
  // Foreground 31 is 16 + 15: the 16 turns blinking on and the cell keeps colour 15.
  s.set_colors(31, 1);
  s.print("A");
  const Cell& c = s.cell(1, 1);
  EXPECT_EQ(c.fg, 15);
  EXPECT_EQ(c.bg, 1);
  EXPECT_TRUE(c.blink);
  s.set_colors(7, 0);
  // Clearing paints with the colours now set, so the background goes from 1 to 0.
  s.clear();
  EXPECT_EQ(s.cell(1, 1).bg, 0);
}

// The rows change places in a lookup order when the screen scrolls: text scrolls, region
// scrolls both ways, erases and writes, mixed, must leave every row where a plain list of
// rows says it is.
TEST(Screen, ScrollsKeepEveryRowWhereItBelongs) {
  Screen s;
  std::vector<std::string> model(25, std::string(80, ' '));
  auto label = [](int n) {
    std::string t = "row " + std::to_string(n);
    return t + std::string(80 - t.size(), ' ');
  };
  const std::string blank(80, ' ');
  Cell b;
  int n = 0;
  for (int round = 0; round < 40; ++round) {
    // A line printed at the bottom of the text area scrolls rows 1-24 by one.
    s.locate(24, 1);
    s.print(label(++n).substr(0, 10) + "\r");
    model[23] = label(n).substr(0, 10) + std::string(80 - 10, ' ');
    model.erase(model.begin());
    model.insert(model.begin() + 23, blank);
    const int top = 1 + round % 7, bottom = 25 - round % 5, k = 1 + round % 4;
    if (round % 2) {
      s.scroll_up(top, bottom, k, b);
      for (int i = 0; i < k; ++i) {
        model.erase(model.begin() + top - 1);
        model.insert(model.begin() + bottom - 1, blank);
      }
    } else {
      s.scroll_down(top, bottom, k, b);
      for (int i = 0; i < k; ++i) {
        model.erase(model.begin() + bottom - 1);
        model.insert(model.begin() + top - 1, blank);
      }
    }
    const int row = 1 + round % 25;
    s.locate(row, 5);
    s.print("x");
    model[row - 1][4] = 'x';
    if (round % 9 == 0) {
      s.erase_rows(row, row, b);
      model[row - 1] = blank;
    }
    for (int r = 1; r <= 25; ++r) ASSERT_EQ(s.row_text(r), model[r - 1]) << "round " << round << " row " << r;
  }
  s.clear();
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(s.row_text(r), blank);
}

}  // namespace
}  // namespace vox

namespace vox {
namespace {

// A screen put back over the one shown (a view closing) must never look unchanged to a
// renderer that compares the counts: the count goes on past both.
TEST(ScreenGeneration, AScreenAssignedOverAnotherCountsAsAChange) {
  Screen kept;
  Screen shown = kept;
  for (int i = 0; i < 50; ++i) shown.print("x");
  const uint64_t seen = shown.generation();
  for (int i = 0; i < 49; ++i) kept.print("y");
  shown = kept;
  EXPECT_GT(shown.generation(), seen);
  EXPECT_EQ(shown.char_at(1, 1), 'y');
}

}  // namespace
}  // namespace vox
