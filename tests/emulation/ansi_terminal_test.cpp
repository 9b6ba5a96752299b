/*
 * Feeds escape sequences to an AnsiTerminal bound to a Screen and compares the results: the
 * screen's cells and cursor, the bytes queued as answers, the mode flags, and the rows handed to a
 * History. Rows and columns count from 1; the terminal works in rows 1-24, while row 25 belongs to
 * the program, which can also move the cursor directly through the screen. The table-driven suites
 * build a fresh screen and terminal for each case, so margins, modes and pen start from their
 * defaults and carry over only between the feeds of one case. Answers stay queued until
 * take_answers drains them, so they are read after the feed that asks.
 */
#include "emulation/ansi_terminal.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/base/history.h"

namespace vox {
namespace {

std::string trimmed(const Screen& s, int row) {
  std::string t = s.row_text(row);
  // On an all-blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the erase
  // empties the whole string. That is why blank rows compare equal to "".
  t.erase(t.find_last_not_of(' ') + 1);
  return t;
}

// The row checked need not be the cursor's row: the erase cases look at a row above or below the
// cursor to see how far the clearing reached.
struct SeqCase {
  const char* name;
  // A std::string rather than a char pointer, so that a case can hold a NUL. Such a case must pass
  // its length, as the one with 5 bytes does, or the input would end at the NUL.
  std::string input;
  int row, col;  // cursor afterwards
  int check_row;
  std::string text;  // that row, trailing blanks dropped
};
// GoogleTest finds this overload through the argument's namespace and prints the case name when a
// test fails, instead of a dump of the struct.
void PrintTo(const SeqCase& c, std::ostream* os) { *os << c.name; }

class Sequences : public ::testing::TestWithParam<SeqCase> {};

TEST_P(Sequences, MoveAndDraw) {
  const SeqCase& c = GetParam();
  Screen s;
  AnsiTerminal t(s);
  t.feed(c.input);
  EXPECT_EQ(s.cursor_row(), c.row);
  EXPECT_EQ(s.cursor_column(), c.col);
  EXPECT_EQ(trimmed(s, c.check_row), c.text);
}

// Exactly one full row. After it the cursor stays on column 80 with a wrap pending: one more glyph
// goes to row 2, column 1 and leaves the cursor on column 2, while a motion or a backspace in
// between cancels the wrap and the glyph overwrites column 80.
const std::string X80(80, 'x');

// Some literals are split, as in "\x1b" "7", because a hex escape takes in every hex digit that
// follows it. In the bounded REP case a limit of 24 * 80 = 1920 copies per request gives 1 + 2 *
// 1920 = 3841 glyphs, which is 48 full rows and one glyph more, so the cursor ends on column 2 of
// the last row. Without a limit 19999 glyphs would leave it on column 80. In the "TBC at the
// cursor" case the stop at 9 is gone, so the tab runs on to 17 and the glyph leaves the cursor on
// 18.
INSTANTIATE_TEST_SUITE_P(
    Ansi, Sequences,
    ::testing::Values(
        SeqCase{"CUP", "\x1b[5;10Hx", 5, 11, 5, "         x"},
        SeqCase{"CUP home", "\x1b[5;10H\x1b[Hx", 1, 2, 1, "x"},
        SeqCase{"HVP", "\x1b[3;4fx", 3, 5, 3, "   x"},
        SeqCase{"CUP stays off row 25", "\x1b[99;99Hx", 24, 80, 24, std::string(79, ' ') + "x"},
        SeqCase{"CUU", "\x1b[10;10H\x1b[3A", 7, 10, 1, ""},
        SeqCase{"CUU stops at row 1", "\x1b[3;1H\x1b[9A", 1, 1, 1, ""},
        SeqCase{"CUD", "\x1b[10;10H\x1b[B", 11, 10, 1, ""},
        SeqCase{"CUD stops at row 24", "\x1b[20;1H\x1b[10B", 24, 1, 1, ""},
        SeqCase{"CUF", "\x1b[10;10H\x1b[5C", 10, 15, 1, ""},
        SeqCase{"CUF stops at 80", "\x1b[10;10H\x1b[500C", 10, 80, 1, ""},
        SeqCase{"CUB", "\x1b[10;10H\x1b[20D", 10, 1, 1, ""},
        SeqCase{"CUB zero means one", "\x1b[10;10H\x1b[0D", 10, 9, 1, ""},
        SeqCase{"CNL", "\x1b[5;5H\x1b[2E", 7, 1, 1, ""},
        SeqCase{"CPL", "\x1b[5;5H\x1b[2F", 3, 1, 1, ""},
        SeqCase{"CHA", "\x1b[5;5H\x1b[20G", 5, 20, 1, ""},
        SeqCase{"HPA", "\x1b[5;5H\x1b[20`", 5, 20, 1, ""},
        SeqCase{"VPA", "\x1b[5;5H\x1b[12d", 12, 5, 1, ""},
        SeqCase{"ED below", "aaaa\r\nbbbb\x1b[1;3H\x1b[J", 1, 3, 1, "aa"},
        SeqCase{"ED below clears the rows under", "aaaa\r\nbbbb\x1b[1;3H\x1b[0J", 1, 3, 2, ""},
        SeqCase{"ED above", "aaaa\r\nbbbb\x1b[2;2H\x1b[1J", 2, 2, 2, "  bb"},
        SeqCase{"ED above clears the rows over", "aaaa\r\nbbbb\x1b[2;2H\x1b[1J", 2, 2, 1, ""},
        SeqCase{"ED all leaves the cursor where it was", "aaaa\x1b[3;3H\x1b[2J", 3, 3, 1, ""},
        SeqCase{"EL right", "abcdef\x1b[1;3H\x1b[K", 1, 3, 1, "ab"},
        SeqCase{"EL left", "abcdef\x1b[1;3H\x1b[1K", 1, 3, 1, "   def"},
        SeqCase{"EL all", "abcdef\x1b[1;3H\x1b[2K", 1, 3, 1, ""},
        SeqCase{"ECH", "abcdef\x1b[1;2H\x1b[3X", 1, 2, 1, "a   ef"},
        SeqCase{"ECH past the margin", "abcdef\x1b[1;2H\x1b[300X", 1, 2, 1, "a"},
        SeqCase{"ICH", "abcdef\x1b[1;2H\x1b[2@", 1, 2, 1, "a  bcdef"},
        SeqCase{"ICH pushes off the end", X80 + "\x1b[1;1H\x1b[@", 1, 1, 1, " " + X80.substr(1)},
        SeqCase{"DCH", "abcdef\x1b[1;2H\x1b[2P", 1, 2, 1, "adef"},
        SeqCase{"column 80 written, the cursor waits there", X80, 1, 80, 2, ""},
        SeqCase{"the next glyph wraps", X80 + "y", 2, 2, 2, "y"},
        SeqCase{"CR LF after column 80 is one line end", X80 + "\r\ny", 2, 2, 2, "y"},
        SeqCase{"a motion cancels the wrap", X80 + "\x1b[1;80Hy", 1, 80, 1, X80.substr(1) + "y"},
        SeqCase{"BS after column 80 stays on 80", X80 + "\by", 1, 80, 1, X80.substr(1) + "y"},
        SeqCase{"no wrap under DECAWM off", "\x1b[?7l" + X80 + "abc", 1, 80, 1, X80.substr(1) + "c"},
        SeqCase{"wrap again under DECAWM on", "\x1b[?7l\x1b[?7h" + X80 + "y", 2, 2, 2, "y"},
        SeqCase{"IRM inserts", "abc\x1b[1;1H\x1b[4hXY", 1, 3, 1, "XYabc"},
        SeqCase{"IRM off replaces", "abc\x1b[1;1H\x1b[4h\x1b[4lX", 1, 2, 1, "Xbc"},
        SeqCase{"HT every 8", "\tx\ty", 1, 18, 1, "        x       y"},
        SeqCase{"HT stops at 80", "\x1b[1;78H\tx", 1, 80, 1, std::string(79, ' ') + "x"},
        SeqCase{"TBC all, HTS at 5", "\x1b[3g\x1b[1;5H\x1bH\r\tx", 1, 6, 1, "    x"},
        SeqCase{"TBC at the cursor", "\x1b[1;9H\x1b[g\r\tx", 1, 18, 1, "                x"},
        SeqCase{"CHT and CBT", "\x1b[2I\x1b[Zx", 1, 10, 1, "        x"},
        SeqCase{"BS", "ab\bX", 1, 3, 1, "aX"},
        SeqCase{"BS at column 1", "\bX", 1, 2, 1, "X"},
        SeqCase{"LF keeps the column", "ab\ncd", 2, 5, 2, "  cd"},
        SeqCase{"VT and FF act as LF", "a\x0b" "b\x0c" "c", 3, 4, 3, "  c"},
        SeqCase{"LNM makes LF a new line", "\x1b[20hab\ncd", 2, 3, 2, "cd"},
        SeqCase{"NEL", "ab\x1b" "Ecd", 2, 3, 2, "cd"},
        SeqCase{"IND", "ab\x1b" "Dcd", 2, 5, 2, "  cd"},
        SeqCase{"RI", "\x1b[5;1H\x1bMx", 4, 2, 4, "x"},
        SeqCase{"DECSC DECRC", "\x1b[5;5H\x1b" "7\x1b[1;1H\x1b" "8x", 5, 6, 5, "    x"},
        SeqCase{"CSI s u", "\x1b[5;5H\x1b[s\x1b[1;1H\x1b[ux", 5, 6, 5, "    x"},
        SeqCase{"DECRC without a save homes", "\x1b[5;5H\x1b" "8x", 1, 2, 1, "x"},
        SeqCase{"DEC line drawing", "\x1b(0lqkx\x1b(Bq", 1, 6, 1, "\xda\xc4\xbf\xb3q"},
        SeqCase{"SO and SI switch to G1 and back", "\x1b)0a\x0eqj\x0fq", 1, 5, 1, "a\xc4\xd9q"},
        SeqCase{"UK set", "\x1b(A#", 1, 2, 1, "\x9c"},
        SeqCase{"REP", "ab\x1b[3b", 1, 6, 1, "abbbb"},
        SeqCase{"REP bounded to a screenful", "a\x1b[9999b\x1b[9999b", 24, 2, 23, std::string(80, 'a')},
        SeqCase{"NUL and unknown controls ignored", std::string("a\0\x01\x1f" "b", 5), 1, 3, 1, "ab"},
        SeqCase{"SGR 11 shows controls as glyphs", "\x1b[11m\x10\x03\x1b[10m\x10", 1, 3, 1, "\x10\x03"},
        SeqCase{"unknown sequences do nothing", "a\x1b[?2004h\x1b[>c\x1b[5t\x1b[?1000hb",
                1, 3, 1, "ab"},
        SeqCase{"a title request does nothing", "a\x1b]0;evil\x07\x1b]2;x\x1b\\b", 1, 3, 1, "ab"},
        SeqCase{"CSI T with mouse parameters ignored", "x\x1b[1;2;3;4;5T", 1, 2, 1, "x"}));

// The rows 1-5 as text, for the cases that change several rows.
std::string top_rows(const Screen& s, int n = 5) {
  std::string out;
  // The bar after each row keeps blank rows visible and countable: "a||b|c|d|" says that row 2 is
  // empty and that b, c and d have moved down by one.
  for (int r = 1; r <= n; ++r) out += trimmed(s, r) + "|";
  return out;
}

// The expected cursor is in screen coordinates even where origin mode makes the sequence's own
// coordinates relative to the top margin.
struct RegionCase {
  const char* name;
  std::string input;  // fed after rows 1-5 read a, b, c, d, e
  std::string rows;
  int row, col;
};
void PrintTo(const RegionCase& c, std::ostream* os) { *os << c.name; }
class Regions : public ::testing::TestWithParam<RegionCase> {};

TEST_P(Regions, ScrollAndShift) {
  const RegionCase& c = GetParam();
  Screen s;
  AnsiTerminal t(s);
  // There is no line end after e, so a case starts with the cursor on row 5, column 2. Cases that
  // depend on the position set it themselves or rely on DECSTBM homing the cursor.
  t.feed("a\r\nb\r\nc\r\nd\r\ne");
  t.feed(c.input);
  EXPECT_EQ(top_rows(s), c.rows);
  EXPECT_EQ(s.cursor_row(), c.row);
  EXPECT_EQ(s.cursor_column(), c.col);
}

// Wrap at the bottom margin, traced: with region 1-3, x lands in column 80 of the row holding c,
// giving c, 78 blanks and x. Then y wraps, the region scrolls, a is lost, and y lands on row 3
// with rows 4 and 5 unmoved. In the clamped DECOM case, row 9 counted from top margin 2 would be
// screen row 10, so it stops at the bottom margin, 4. The refused region 4;2 leaves the full area
// in force, and a line feed on row 5 moves to row 6 without scrolling.
INSTANTIATE_TEST_SUITE_P(
    Ansi, Regions,
    ::testing::Values(
        RegionCase{"IL", "\x1b[2;3H\x1b[L", "a||b|c|d|", 2, 1},
        RegionCase{"IL 2", "\x1b[2;1H\x1b[2L", "a|||b|c|", 2, 1},
        RegionCase{"DL", "\x1b[2;3H\x1b[M", "a|c|d|e||", 2, 1},
        RegionCase{"DL many", "\x1b[2;1H\x1b[99M", "a|||||", 2, 1},
        RegionCase{"DECSTBM homes", "\x1b[2;4r", "a|b|c|d|e|", 1, 1},
        RegionCase{"LF at the bottom margin scrolls the region", "\x1b[2;4r\x1b[4;1H\nx",
                   "a|c|d|x|e|", 4, 2},
        RegionCase{"RI at the top margin scrolls the region down", "\x1b[2;4r\x1b[2;1H\x1bMx",
                   "a|x|b|c|e|", 2, 2},
        RegionCase{"IL inside the region", "\x1b[2;4r\x1b[3;1H\x1b[L", "a|b||c|e|", 3, 1},
        RegionCase{"DL inside the region", "\x1b[2;4r\x1b[2;1H\x1b[M", "a|c|d||e|", 2, 1},
        RegionCase{"IL outside the region does nothing", "\x1b[2;4r\x1b[5;1H\x1b[L", "a|b|c|d|e|", 5,
                   1},
        RegionCase{"SU", "\x1b[2;4r\x1b[S", "a|c|d||e|", 1, 1},
        RegionCase{"SD", "\x1b[2;4r\x1b[T", "a||b|c|e|", 1, 1},
        RegionCase{"wrap at the bottom margin scrolls the region",
                   "\x1b[1;3r\x1b[3;80Hxy", "b|c" + std::string(78, ' ') + "x|y|d|e|", 3, 2},
        RegionCase{"DECOM: home is the top margin", "\x1b[2;4r\x1b[?6h\x1b[Hx", "a|x|c|d|e|", 2, 2},
        RegionCase{"DECOM: CUP clamped to the region", "\x1b[2;4r\x1b[?6h\x1b[9;1Hx", "a|b|c|x|e|",
                   4, 2},
        RegionCase{"DECOM off: home is row 1", "\x1b[2;4r\x1b[?6h\x1b[?6l\x1b[Hx", "x|b|c|d|e|", 1,
                   2},
        RegionCase{"CUU stops at the top margin", "\x1b[2;4r\x1b[3;1H\x1b[9Ax", "a|x|c|d|e|", 2, 2},
        RegionCase{"CUD stops at the bottom margin", "\x1b[2;4r\x1b[3;1H\x1b[9Bx", "a|b|c|x|e|", 4,
                   2},
        RegionCase{"a bad region is ignored", "\x1b[4;2r\x1b[5;1H\n", "a|b|c|d|e|", 6, 1},
        RegionCase{"DECCOLM clears and homes", "\x1b[?3h", "|||||", 1, 1}));

TEST(Ansi, AnswersOnlyStatusAndAttributes) {
  Screen s;
  AnsiTerminal t(s);
  // Five requests in one feed: the answers are queued back to back in the order asked. CSI c, CSI
  // 0 c and ESC Z are three ways to ask the same thing, hence three equal replies.
  t.feed("\x1b[5n\x1b[7;12H\x1b[6n\x1b[c\x1b[0c\x1bZ");
  EXPECT_EQ(t.take_answers(), "\x1b[0n\x1b[7;12R\x1b[?6c\x1b[?6c\x1b[?6c");
  // Taking the answers empties the queue; otherwise the next check would see the old replies again
  // in front of the new ones.
  EXPECT_EQ(t.take_answers(), "");
  // Origin mode: the position is reported relative to the top margin.
  t.feed("\x1b[5;20r\x1b[?6h\x1b[3;4H\x1b[6n");
  EXPECT_EQ(t.take_answers(), "\x1b[3;4R");
  // The VT102's parameters report: 0 and 1 ask for the two kinds, anything else is no request.
  t.feed("\x1b[x\x1b[0x\x1b[1x\x1b[2x\x1b[?1x");
  EXPECT_EQ(t.take_answers(), "\x1b[2;1;1;128;128;1;0x\x1b[2;1;1;128;128;1;0x\x1b[3;1;1;128;128;1;0x");
  // Requests a VT220 or xterm answers get nothing: secondary attributes, mode and
  // setting requests, terminal identification, title reports, window reports.
  t.feed("\x1b[>c\x1b[=c\x1b[?6n\x1b[?25$p\x1bP$qm\x1b\\\x1b[>q\x1b[21t\x1b[14t\x1b]10;?\x07"
         "\x1b[?1;2c\x1b[1c");
  EXPECT_EQ(t.take_answers(), "");
}

// A position report is what the cursor's state says, and under origin mode that state never
// leaves the region, whatever moved it: a clear, a restored save, the program itself.
struct ReportCase {
  const char* name;
  std::string before;
  int program_row, program_col;  // where the program puts the cursor between the two (0: nowhere)
  std::string after;
  std::string answer;
  int cursor_row;
};
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }
class PositionReports : public ::testing::TestWithParam<ReportCase> {};

TEST_P(PositionReports, StayInsideTheRegion) {
  const ReportCase& c = GetParam();
  Screen s;
  AnsiTerminal t(s);
  t.feed(c.before);
  // Rows start at 1, so 0 can stand for no move. The move goes through the screen, not the
  // terminal, which has to notice it at the next feed.
  if (c.program_row) s.locate(c.program_row, c.program_col);
  // The request goes in the same feed as the rest, so the report reflects the state after the last
  // sequence.
  t.feed(c.after + "\x1b[6n");
  EXPECT_EQ(t.take_answers(), c.answer);
  // Read after the feed on purpose: a cursor the program left on row 25 is brought back into the
  // terminal's area only once the terminal handles input again.
  EXPECT_EQ(s.cursor_row(), c.cursor_row);
}

// Restored positions are clamped to the margins in force at the restore, not those at the save:
// row 15 saved under margins 1-20 comes back as row 10 under 1-10, with column 7 kept. Origin mode
// is saved and restored with the position. For a cursor the program left on row 25 with margins
// 3-20, the terminal uses screen row 20 and reports 20 - 3 + 1 = 18. A refused region leaves rows
// 1-24 in force, so row 7 is reported as 7.
INSTANTIATE_TEST_SUITE_P(
    Ansi, PositionReports,
    ::testing::Values(
        ReportCase{"ED 2 under origin mode leaves the cursor where it was", "\x1b[3r\x1b[?6h\x1b[5;5H\x1b[2J",
                   0, 0, "", "\x1b[5;5R", 7},
        ReportCase{"ED 2 without origin mode leaves the cursor where it was", "\x1b[3r\x1b[9;9H\x1b[2J", 0, 0,
                   "", "\x1b[9;9R", 9},
        ReportCase{"CUP under origin mode is relative", "\x1b[5;20r\x1b[?6h\x1b[3;4H", 0, 0, "",
                   "\x1b[3;4R", 7},
        ReportCase{"CUP past the region stops at its bottom", "\x1b[5;10r\x1b[?6h\x1b[99;99H", 0, 0, "",
                   "\x1b[6;80R", 10},
        ReportCase{"a region past row 24 ends at 24", "\x1b[20;99r\x1b[?6h\x1b[9;1H", 0, 0, "",
                   "\x1b[5;1R", 24},
        ReportCase{"a one-row region is refused", "\x1b[5;5r\x1b[?6h\x1b[7;3H", 0, 0, "", "\x1b[7;3R", 7},
        ReportCase{"a bottom above the top is refused", "\x1b[10;5r\x1b[?6h\x1b[7;3H", 0, 0, "",
                   "\x1b[7;3R", 7},
        ReportCase{"DECRC after the top margin moved down", "\x1b[3r\x1b[?6h\x1b" "7\x1b[4r", 0, 0,
                   "\x1b" "8", "\x1b[1;1R", 4},
        ReportCase{"DECRC after the bottom margin moved up", "\x1b[1;20r\x1b[?6h\x1b[15;7H\x1b" "7\x1b[1;10r",
                   0, 0, "\x1b" "8", "\x1b[10;7R", 10},
        ReportCase{"CSI u after the top margin moved down", "\x1b[3r\x1b[?6h\x1b[s\x1b[4r", 0, 0, "\x1b[u",
                   "\x1b[1;1R", 4},
        ReportCase{"leaving the alternate screen after the margins moved",
                   "\x1b[3r\x1b[?6h\x1b[?1049h\x1b[5r", 0, 0, "\x1b[?1049l", "\x1b[1;1R", 5},
        ReportCase{"DECRC brings back origin mode off", "\x1b[10;5H\x1b" "7\x1b[3;20r\x1b[?6h", 0, 0,
                   "\x1b" "8", "\x1b[10;5R", 10},
        ReportCase{"DECRC brings back origin mode on", "\x1b[3;20r\x1b[?6h\x1b[2;2H\x1b" "7\x1b[?6l\x1b[H",
                   0, 0, "\x1b" "8", "\x1b[2;2R", 4},
        ReportCase{"DECRC with nothing saved homes with origin mode off", "\x1b[3r\x1b[?6h\x1b[5;5H", 0, 0,
                   "\x1b" "8", "\x1b[1;1R", 1},
        ReportCase{"the program homes the cursor under origin mode", "\x1b[3r\x1b[?6h", 1, 1, "", "\x1b[1;1R",
                   3},
        ReportCase{"the program leaves the cursor on row 25 under origin mode", "\x1b[3;20r\x1b[?6h", 25, 10,
                   "", "\x1b[18;10R", 20},
        ReportCase{"the program moves the cursor without origin mode", "\x1b[3r", 25, 10, "",
                   "\x1b[24;10R", 24},
        ReportCase{"a glyph in column 80 reports column 80", "\x1b[1;75Hxxxxxx", 0, 0, "", "\x1b[1;80R",
                   1}));

TEST(Ansi, AnswersAreBounded) {
  Screen s;
  AnsiTerminal t(s);
  std::string flood;
  // The shortest report, for row 1 and column 1, is 6 bytes, so answering all 10000 requests would
  // queue 60000 bytes if nothing limited it.
  for (int i = 0; i < 10000; ++i) flood += "\x1b[6n";
  t.feed(flood);
  EXPECT_LE(t.take_answers().size(), 1024u);  // bytes of answers held at most
}

TEST(Ansi, ModesTheKeysRead) {
  Screen s;
  AnsiTerminal t(s);
  // The defaults are checked before anything is fed, so the later checks show a real change rather
  // than an initial value.
  EXPECT_FALSE(t.cursor_keys_application());
  EXPECT_TRUE(t.cursor_enabled());
  t.feed("\x1b[?1h\x1b=\x1b[20h\x1b[?25l");
  EXPECT_TRUE(t.cursor_keys_application());
  EXPECT_TRUE(t.keypad_application());
  EXPECT_TRUE(t.newline_mode());
  EXPECT_FALSE(t.cursor_enabled());
  // Cursor visibility is checked on both sides, since the terminal's mode has to reach the screen
  // that displays it.
  EXPECT_FALSE(s.cursor_visible());
  t.feed("\x1b[?1l\x1b>\x1b[20l\x1b[?25h");
  EXPECT_FALSE(t.cursor_keys_application());
  EXPECT_FALSE(t.keypad_application());
  EXPECT_FALSE(t.newline_mode());
  EXPECT_TRUE(s.cursor_visible());
  // Modes are changed from their defaults again first, so that the full reset ESC c has something
  // to undo.
  t.feed("\x1b[?1h\x1b[?25l\x1b" "c");
  EXPECT_FALSE(t.cursor_keys_application());
  EXPECT_TRUE(t.cursor_enabled());
}

// Expected colours use the PC numbering 0-15, not the order of the SGR parameters. The trailing
// members have defaults, so most cases can stop after the blink flag.
struct SgrCase {
  const char* name;
  std::string sgr;  // parameters of CSI m before the glyph
  int fg, bg;
  bool blink;
  bool underline = false;
  AnsiFlavour flavour = AnsiFlavour::vt;
  std::string before = "";  // received first
};
void PrintTo(const SgrCase& c, std::ostream* os) { *os << c.name; }
class Sgr : public ::testing::TestWithParam<SgrCase> {};

TEST_P(Sgr, CellColours) {
  const SgrCase& c = GetParam();
  Screen s;
  AnsiTerminal t(s, c.flavour);
  // The earlier input goes first because it sets modes that change how the attributes are shown.
  // It must not move the cursor, as the glyph is looked up at row 1, column 1. An empty parameter
  // list makes CSI m, which is a reset.
  t.feed(c.before + "\x1b[" + c.sgr + "mX");
  const Cell& cell = s.cell(1, 1);
  EXPECT_EQ(cell.ch, 'X');
  EXPECT_EQ(cell.fg, c.fg);
  EXPECT_EQ(cell.bg, c.bg);
  EXPECT_EQ(cell.blink, c.blink);
  EXPECT_EQ(cell.underline, c.underline);
}

// SGR counts red as 1 and blue as 4, the PC the other way round, so red and blue swap, yellow 3
// becomes 6 and cyan 6 becomes 3, while green 2 and magenta 5 stay. Brightness adds 8: bold red is
// 4 + 8 = 12, and indexed colour 12, bright 4, becomes 8 + 1 = 9. Reverse swaps the finished pair,
// so bold red on blue, 12 on 1, turns into 1 on 12. Under iCE colours the blink flag becomes 8 on
// the background instead: 4 + 8 = 12 with no blinking.
INSTANTIATE_TEST_SUITE_P(
    Ansi, Sgr,
    ::testing::Values(SgrCase{"default", "", 7, 0, false},
                      SgrCase{"ANSI red is PC red 4", "31", 4, 0, false},
                      SgrCase{"ANSI blue is PC blue 1", "34", 1, 0, false},
                      SgrCase{"yellow is brown", "33", 6, 0, false},
                      SgrCase{"cyan", "36", 3, 0, false},
                      SgrCase{"bold is bright", "1;31", 12, 0, false},
                      SgrCase{"bold after the colour", "32;1", 10, 0, false},
                      SgrCase{"bold off", "1;31;22", 4, 0, false},
                      SgrCase{"background", "44", 7, 1, false},
                      SgrCase{"both planes", "35;42", 5, 2, false},
                      SgrCase{"blink", "5", 7, 0, true},
                      SgrCase{"blink off", "5;25", 7, 0, false},
                      SgrCase{"reverse", "7", 0, 7, false},
                      SgrCase{"reverse with colours", "31;44;7", 1, 4, false},
                      SgrCase{"bold reverse is the bright background", "1;31;44;7", 1, 12, false},
                      SgrCase{"reverse off", "7;27", 7, 0, false},
                      SgrCase{"conceal", "31;44;8", 1, 1, false},
                      SgrCase{"conceal off", "8;28", 7, 0, false},
                      SgrCase{"39 default foreground", "31;39", 7, 0, false},
                      SgrCase{"49 default background", "44;49", 7, 0, false},
                      SgrCase{"bright foreground", "91", 12, 0, false},
                      SgrCase{"bright white", "97", 15, 0, false},
                      SgrCase{"bright background", "104", 7, 9, false},
                      SgrCase{"a plain background after a bright one", "104;44", 7, 1, false},
                      SgrCase{"reset", "1;5;7;31;44;0", 7, 0, false},
                      SgrCase{"empty parameter resets", "31;", 7, 0, false},
                      SgrCase{"256 colours: a basic one", "38;5;1", 4, 0, false},
                      SgrCase{"256 colours: a bright one", "38;5;12", 9, 0, false},
                      SgrCase{"256 colours: the cube's white", "38;5;231", 15, 0, false},
                      SgrCase{"256 colours background", "48;5;4", 7, 1, false},
                      SgrCase{"direct colour", "38;2;0;170;0", 2, 0, false},
                      SgrCase{"direct colour then more", "38;2;0;0;170;41", 1, 4, false},
                      SgrCase{"a cut-off extended colour", "31;38;5", 4, 0, false},
                      SgrCase{"underline", "4", 7, 0, false, true},
                      SgrCase{"underline off", "4;24", 7, 0, false, false},
                      SgrCase{"underline ends with the rest", "4;31;0", 7, 0, false, false},
                      SgrCase{"a concealed glyph shows no underline", "4;8", 0, 0, false, false},
                      SgrCase{"bbs: bright on bright", "1;33;107", 14, 15, false, false, AnsiFlavour::bbs},
                      SgrCase{"bbs: blink blinks", "5;41", 7, 4, true, false, AnsiFlavour::bbs},
                      SgrCase{"bbs: blink under iCE colours is the bright background", "5;41", 7, 12, false,
                              false, AnsiFlavour::bbs, "\x1b[?33h"},
                      SgrCase{"bbs: iCE colours off again", "5;41", 7, 4, true, false, AnsiFlavour::bbs,
                              "\x1b[?33h\x1b[?33l"},
                      SgrCase{"vt: no iCE colours", "5;41", 7, 4, true, false, AnsiFlavour::vt,
                              "\x1b[?33h"}));

TEST(Ansi, DefaultColoursAreTheScreens) {
  Screen s;
  // Set before the terminal is built, so that SGR 0 has to return to the screen's 14 on 1 and not
  // to the usual 7 on 0.
  s.set_colors(14, 1);
  AnsiTerminal t(s);
  t.feed("a\x1b[31mb\x1b[0mc\x1b[K");
  EXPECT_EQ(s.cell(1, 1).fg, 14);
  EXPECT_EQ(s.cell(1, 1).bg, 1);
  EXPECT_EQ(s.cell(1, 2).fg, 4);
  EXPECT_EQ(s.cell(1, 3).fg, 14);
  // No glyph was written here; the colour comes from the erase to the end of the row, which uses
  // the default background after the reset.
  EXPECT_EQ(s.cell(1, 80).bg, 1);
}

TEST(Ansi, EraseUsesTheBackground) {
  Screen s;
  AnsiTerminal t(s);
  // The order matters: the whole area is cleared to blue first, then smaller erases in other
  // colours go on top, so the cells next to them show where each erase stopped.
  t.feed("\x1b[44m\x1b[2J\x1b[0m\x1b[3;1H\x1b[41m\x1b[K\x1b[2;1H\x1b[42;7m\x1b[X");
  EXPECT_EQ(s.cell(1, 1).bg, 1);
  EXPECT_EQ(s.cell(24, 80).bg, 1);
  EXPECT_EQ(s.cell(3, 40).bg, 4);
  EXPECT_EQ(s.cell(2, 1).bg, 2);  // the background colour, not the reversed one
  EXPECT_EQ(s.cell(2, 2).bg, 1);
  // Clearing the whole display ends at row 24, so row 25 keeps its black background.
  EXPECT_EQ(s.cell(25, 1).bg, 0);
}

TEST(Ansi, SaveRestoresPenAndCharset) {
  Screen s;
  AnsiTerminal t(s);
  // The pen, the character set and the position are all changed between save and restore. The same
  // letter q is then drawn twice: as a plain q at 1;1, and after the restore as the line glyph
  // 0xC4 at 3;3 in bold yellow, 6 + 8 = 14.
  t.feed("\x1b[1;33;44m\x1b(0\x1b[3;3H\x1b" "7\x1b[0m\x1b(B\x1b[1;1Hq\x1b" "8q");
  EXPECT_EQ(s.cell(1, 1).ch, 'q');
  EXPECT_EQ(s.cell(1, 1).fg, 7);
  EXPECT_EQ(s.cell(3, 3).ch, 0xC4);
  EXPECT_EQ(s.cell(3, 3).fg, 14);
  EXPECT_EQ(s.cell(3, 3).bg, 1);
}

// A full-screen program on the host (an editor, a pager) draws on the alternate screen;
// leaving it brings back the shell's rows, colours included, and with 1049 the cursor.
TEST(Ansi, TheAlternateScreenGivesBackTheMainOne) {
  struct Case {
    const char* mode;
    int row, col;  // the cursor after leaving
  };
  // The expected position depends on the mode: 1049 brings back the cursor as it was after "$ vi",
  // row 3, column 5, while 1047 and 47 leave it where the alternate screen had it, at 9;9.
  for (const Case& c : {Case{"1049", 3, 5}, Case{"1047", 9, 9}, Case{"47", 9, 9}}) {
    SCOPED_TRACE(c.mode);
    Screen s;
    s.locate(25, 1);
    s.print("status");
    AnsiTerminal t(s);
    const std::string on = std::string("\x1b[?") + c.mode + "h", off = std::string("\x1b[?") + c.mode + "l";
    t.feed("\x1b[H$ ls\r\n\x1b[32mfile\x1b[0m\r\n$ vi");
    t.feed(on);
    EXPECT_EQ(trimmed(s, 1), "");
    EXPECT_EQ(trimmed(s, 3), "");
    // If the repeated switch saved the screen again, it would overwrite the stored shell rows with
    // those of the alternate screen, and the checks after leaving would fail.
    t.feed(on + "\x1b[2J\x1b[1;1H~\x1b[9;9Hx\x1b[9;9H");  // a second "on" changes nothing
    EXPECT_EQ(trimmed(s, 1), "~");
    t.feed(off);
    EXPECT_EQ(trimmed(s, 1), "$ ls");
    EXPECT_EQ(trimmed(s, 2), "file");
    EXPECT_EQ(s.cell(2, 1).fg, 2);
    EXPECT_EQ(trimmed(s, 3), "$ vi");
    EXPECT_EQ(trimmed(s, 9), "");
    EXPECT_EQ(trimmed(s, 25), "status");
    // The glyph shows that the terminal really draws at the restored position; it also moves the
    // cursor by one, hence col + 1 below.
    t.feed(off + "!");  // a second "off" changes nothing either
    EXPECT_EQ(s.cursor_row(), c.row);
    EXPECT_EQ(s.cursor_column(), c.col + 1);
  }
}

// DECSCNM: rows 1-24 are shown with their colours swapped, the cells stay as they were (a
// screendump or a comparison sees the text's real colours), row 25 is never reversed, and
// the screen is normal again once the engine is reset or gone.
TEST(Ansi, TheReverseScreenIsShownNotStored) {
  Screen s;
  s.locate(25, 1);
  s.print("status");
  {
    // The terminal lives in its own block so that its destructor runs before the last check, while
    // the screen is still there to be examined.
    AnsiTerminal t(s);
    t.feed("\x1b[1;1H\x1b[1;33;44mA\x1b[?5h");
    EXPECT_TRUE(s.reverse_text_area());
    EXPECT_EQ(s.cell(1, 1).fg, 14);
    EXPECT_EQ(s.cell(1, 1).bg, 1);
    // Only the displayed view swaps the pair: the stored cell stays 14 on 1 and is shown as 1 on
    // 14.
    EXPECT_EQ(s.shown_cell(1, 1).fg, 1);
    EXPECT_EQ(s.shown_cell(1, 1).bg, 14);
    EXPECT_EQ(s.shown_cell(25, 1).fg, s.cell(25, 1).fg);
    t.feed("\x1b[?5l");
    EXPECT_FALSE(s.reverse_text_area());
    t.feed("\x1b[?5h\x1b" "c");
    EXPECT_FALSE(s.reverse_text_area());
    t.feed("\x1b[?5h");
    s.clear();  // the program takes the screen for a command of its own
    EXPECT_FALSE(s.reverse_text_area());
    // Left switched on, so that ending the block is what has to turn it off.
    t.feed("\x1b[?5h");
  }
  EXPECT_FALSE(s.reverse_text_area());
}

TEST(Ansi, ASoftResetKeepsTheScreenAndTheTabStops) {
  Screen s;
  AnsiTerminal t(s);
  // Puts many settings away from their defaults, with a single tab stop at column 20, and ends
  // with the soft reset CSI ! p. Origin mode is on when the text is placed, so position 1;1 is the
  // top margin and "kept" lands on row 5.
  t.feed("\x1b[3g\x1b[20G\x1bH\x1b[5;10r\x1b[?6h\x1b[?7l\x1b[4h\x1b[?1h\x1b=\x1b[?25l\x1b[1;4;31m"
         "\x1b[1;1Hkept\x1b(0\x1b[!p");
  EXPECT_EQ(trimmed(s, 5), "kept");
  EXPECT_FALSE(t.origin_mode() || t.cursor_keys_application() || t.keypad_application());
  EXPECT_TRUE(t.cursor_enabled());
  EXPECT_EQ(t.top_margin(), 1);
  EXPECT_EQ(t.bottom_margin(), 24);
  // Row 23 is reachable only with the old margins and origin mode gone. After q in column 20, 60
  // of the 80 x fill columns 21-80 and the other 20 wrap to row 24, so z lands in column 21 there.
  t.feed("\x1b[23;1H\tq" + X80 + "z");  // the tab stop kept; ASCII, plain, wrapping
  EXPECT_EQ(s.char_at(23, 20), 'q');
  EXPECT_EQ(s.cell(23, 20).fg, 7);
  EXPECT_FALSE(s.cell(23, 20).underline);
  EXPECT_EQ(s.char_at(24, 21), 'z');
}

TEST(Ansi, AResetOnTheAlternateScreenForgetsTheMainOne) {
  Screen s;
  AnsiTerminal t(s);
  // The reset comes while the alternate screen is active, so the later switch back must find
  // nothing to restore. If the saved screen and cursor had survived, row 1 would read "shellx".
  t.feed("shell\x1b[?1049hedit\x1b" "c\x1b[?1049lx");
  EXPECT_EQ(trimmed(s, 1), "x");
}

TEST(Ansi, DecalnFillsTheRemoteAreaOnly) {
  Screen s;
  s.locate(25, 1);
  s.print("status");
  AnsiTerminal t(s);
  // The narrow margins are set first to show that the fill covers rows 1-24 regardless of them.
  t.feed("\x1b[5;10r\x1b#8");
  EXPECT_EQ(s.row_text(1), std::string(80, 'E'));
  EXPECT_EQ(s.row_text(24), std::string(80, 'E'));
  EXPECT_EQ(trimmed(s, 25), "status");
  EXPECT_EQ(s.cursor_row(), 1);
  // With margins 5-10 still in force the line feed on row 24 would not scroll, and x would replace
  // the first E of a full row instead of standing alone.
  t.feed("\x1b[24;1H\nx");  // the margins were reset: the whole area scrolls
  EXPECT_EQ(trimmed(s, 24), "x");
  EXPECT_EQ(s.row_text(23), std::string(80, 'E'));
}

TEST(Ansi, Row25IsNeverTouched) {
  Screen s;
  s.locate(25, 1);
  s.print("status line");
  const auto before = s.row_text(25);
  AnsiTerminal t(s);
  // Tries many ways to reach row 25: positions and margins beyond the area, erases, line feeds and
  // scrolls at the bottom, inserted and deleted lines, the fill, wraps on the last row, and both
  // kinds of clearing at the end.
  t.feed("\x1b[25;1Hxx\x1b[99;1H\x1b[Kyy\x1b[2J\x1b[J\x1b[24;1H\n\n\n\x1b[L\x1b[M\x1b[99B\x1b[S\x1b[T"
         "\x1b[1;25r\x1b[25;25r\x1b[24;1H\x1b#8\x1b[24;80H" + X80 + X80 + "\x1b" "c\x1b[?3h");
  EXPECT_EQ(s.row_text(25), before);
  // row_text compares the glyphs alone, so the background is checked cell by cell as well.
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(s.cell(25, c).bg, 0);
  EXPECT_LE(s.cursor_row(), 24);
}

TEST(Ansi, AProgramMovedCursorIsAdopted) {
  Screen s;
  AnsiTerminal t(s);
  t.feed(X80);  // a wrap is pending at the end of row 1
  s.locate(25, 10);  // the program writes its status line and leaves the cursor there
  // The terminal takes over column 10 but pulls row 25 up to 24. It must also drop the wrap left
  // pending by the full row, or x would start a new line instead of landing at 24;10.
  t.feed("x");
  EXPECT_EQ(s.char_at(24, 10), 'x');
  EXPECT_EQ(s.char_at(25, 10), ' ');
}

TEST(Ansi, ResetClearsEverything) {
  Screen s;
  AnsiTerminal t(s);
  t.feed("\x1b[5;10r\x1b[?6h\x1b[?7l\x1b[4h\x1b[31m\x1b(0\x1b[3g\x1b[5;5Hhello\x1b" "c");
  EXPECT_EQ(trimmed(s, 5), "");
  EXPECT_EQ(s.cursor_row(), 1);
  // The default stops are back, so the tab goes to column 9. After q, 71 of the 80 x fill columns
  // 10-80 and 9 wrap to row 2, so z lands in column 10. That needs wrapping on, margins reset and
  // insert mode off.
  t.feed("\tq" + X80 + "z");
  EXPECT_EQ(s.char_at(1, 9), 'q');
  EXPECT_EQ(s.cell(1, 9).fg, 7);
  EXPECT_EQ(s.char_at(2, 10), 'z');  // wrapping again, no insert mode
}

TEST(Ansi, ChunkBoundariesDoNotMatter) {
  // Mixes character sets, a title string, margins, scrolling, insertion, save and restore, and
  // wrap modes, so that the one-byte feeds cut through the different kinds of sequence.
  const std::string stream =
      "\x1b[2J\x1b[1;33;44mHello\x1b[0m\x1b[10;20H\x1b(0lqqk\x1b(B\x1b]0;t\x07\x1b[2;5r\x1b[5;1H\n\n"
      "\x1b[3;3H\x1b[2@\x1b[1P\x1b[s\x1b[20;1Hx\x1b[u\x1b[?7l" + X80 + "\x1b[?7h\x1b[6n";
  Screen whole_screen, split_screen;
  AnsiTerminal whole(whole_screen), split(split_screen);
  whole.feed(stream);
  // The view points at the loop variable and is valid for this one call, so the terminal must keep
  // its own copy of an unfinished sequence between feeds.
  for (char c : stream) split.feed(std::string_view(&c, 1));
  // Compares all 25 * 80 = 2000 cells, attributes included. ASSERT stops at the first difference
  // instead of reporting thousands that follow from it.
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(whole_screen.cell(r, c), split_screen.cell(r, c));
  EXPECT_EQ(whole.take_answers(), split.take_answers());
  EXPECT_EQ(whole_screen.cursor_row(), split_screen.cursor_row());
  EXPECT_EQ(whole_screen.cursor_column(), split_screen.cursor_column());
}

}  // namespace
}  // namespace vox

namespace vox {
namespace {

std::string numbered(int n) {
  std::string s;
  // Line ends go between rows, not after the last one, so n rows make n - 1 line feeds. For 26
  // rows that is 25: 23 move the cursor down to row 24 and 2 scroll, which is why "row 1" and "row
  // 2" are the ones kept.
  for (int i = 1; i <= n; ++i) s += (i > 1 ? "\r\n" : "") + std::string("row ") + std::to_string(i);
  return s;
}

struct HistoryCase {
  const char* name;
  std::string input;
  // Oldest row first, the order in which rows left the screen. An empty string is a blank row that
  // was kept, not a missing one.
  std::vector<std::string> kept;
};

// What an emulated screen hands to the history: rows leaving the top of the whole area (a
// region from row 1 counts), never those of a region further down or of the alternate screen.
TEST(AnsiHistory, OnlyRowsLeavingTheTopOfTheMainScreenAreKept) {
  // Scrolling up keeps the rows it pushes out, while deleting lines at the top discards them,
  // although both shift the text the same way. In the region 1-10 case two line feeds on row 10
  // push out "top" and then the blank row after it, and both are kept.
  const HistoryCase cases[] = {
      {"line feeds at the bottom", numbered(26), {"row 1", "row 2"}},
      {"the pen's colours go with them", "\x1b[1;33;44mhi\x1b[0m\x1b[24;1H\n", {"hi"}},
      {"a region from the top", "top\x1b[1;10r\x1b[10;1H\n\n", {"top", ""}},
      {"a region further down", "\x1b[5;20r\x1b[5;1Hfive\x1b[20;1H\n\n\n", {}},
      {"scroll up", "one\r\ntwo\x1b[2S", {"one", "two"}},
      {"scroll up in a region further down", "\x1b[3;10r\x1b[3Hx\x1b[5S", {}},
      {"delete lines at the top", "one\x1b[H\x1b[3M", {}},
      {"the alternate screen", "main\x1b[?1049h" + numbered(30) + "\x1b[?1049l", {}},
      {"the main screen again after it", "\x1b[?1049h\x1b[?1049lmain\x1b[24;1H\n", {"main"}},
      {"reverse index at the top", "one\x1b[H\x1bM\x1bM", {}},
  };
  for (const HistoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    Screen s;
    History h(100);
    // Attached before anything is fed, so that the first row to leave is caught.
    s.keep_history(&h);
    AnsiTerminal t(s);
    t.feed(c.input);
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < h.size(); ++i) kept.emplace_back(h.text(i));
    EXPECT_EQ(kept, c.kept);
  }
  // A separate run of the coloured case, because the table compares text and cannot show whether
  // the colours reached the history.
  Screen s;
  History h(100);
  s.keep_history(&h);
  AnsiTerminal t(s);
  t.feed("\x1b[1;33;44mhi\x1b[0m\x1b[24;1H\n");
  // ASSERT, since the lines below index row 0 and would have nothing to read if no row had been
  // kept.
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h.row(0)[0], (Cell{'h', 14, 1, false, false}));  // bright yellow on blue
  // The cell after the text still has the default colours: the pen coloured the two glyphs, not
  // the rest of the row.
  EXPECT_EQ(h.row(0)[2], (Cell{' ', 7, 0, false, false}));
}

}  // namespace
}  // namespace vox
