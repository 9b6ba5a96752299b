// Bulletin-board art as such files are drawn, each with the screen expected afterwards
// written out by hand: the text of the rows that matter and, cell for cell, the colours.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "emulation/ansi_terminal.h"
#include "emulation/utf8_decoder.h"

namespace vox {
namespace {

// Each string is checked over its own length, so colours may run past the text: in the column 80
// case row 5 has empty text and eighty '1' digits, which check the background of blank cells. Rows
// that a case does not list are not looked at.
struct ExpectedRow {
  int row;
  std::string text;  // from column 1; the rest of the row blank
  std::string fg;    // one hex digit per cell of text, or empty: not checked
  std::string bg;
  // A space here is a check too: "** " wants two blinking cells and a third that does not blink.
  std::string blink = "";  // '*' where the cell blinks
};

// An aggregate filled in order. The flavour comes last with a default, so the VT cases leave it
// out.
struct ArtCase {
  const char* name;
  std::string art;
  std::vector<ExpectedRow> rows;
  // Where the next glyph would go, counted from 1. In the save and restore case the cursor is
  // saved at 10;11 after A, B goes there, and after the restore D overwrites B. One row up and two
  // columns back lead to 9;10 for E, which leaves the cursor at 9;11.
  int cursor_row, cursor_col;
  AnsiFlavour flavour = AnsiFlavour::vt;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ArtCase. A failure then shows the case's name and not its bytes.
void PrintTo(const ArtCase& c, std::ostream* os) { *os << c.name; }
class Art : public ::testing::TestWithParam<ArtCase> {};

// One comparison is enough because the digits come before the letters in ASCII. 'C' gives 67 - 65
// + 10 = 12; a lower-case 'a' would give 42, so the tables must use capitals.
int hex(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

TEST_P(Art, DrawsTheExpectedScreen) {
  const ArtCase& c = GetParam();
  Screen s;
  // Row 25 is filled before the terminal draws, and the cursor is then put back home, since the
  // art starts wherever the cursor stands.
  s.locate(25, 1);
  s.print("status");
  s.locate(1, 1);
  AnsiTerminal t(s, c.flavour);
  t.feed(c.art);
  for (const ExpectedRow& e : c.rows) {
    // The whole row is compared, so a stray glyph beyond the text fails too. The text may be at
    // most 80 bytes: a longer one would wrap the unsigned subtraction round to a huge count.
    std::string want = e.text + std::string(80 - e.text.size(), ' ');
    EXPECT_EQ(s.row_text(e.row), want) << "row " << e.row;
    for (size_t i = 0; i < e.fg.size(); ++i)
      EXPECT_EQ(s.cell(e.row, static_cast<int>(i) + 1).fg, hex(e.fg[i])) << "row " << e.row << " col " << i + 1;
    for (size_t i = 0; i < e.bg.size(); ++i)
      EXPECT_EQ(s.cell(e.row, static_cast<int>(i) + 1).bg, hex(e.bg[i])) << "row " << e.row << " col " << i + 1;
    for (size_t i = 0; i < e.blink.size(); ++i)
      EXPECT_EQ(s.cell(e.row, static_cast<int>(i) + 1).blink, e.blink[i] == '*') << "row " << e.row;
  }
  // The blank after the word is part of the check: nothing may have been written right behind it.
  // Clearing and scrolling by the art must both have left this row alone.
  EXPECT_EQ(s.row_text(25).substr(0, 7), "status ");
  EXPECT_EQ(s.cursor_row(), c.cursor_row);
  EXPECT_EQ(s.cursor_column(), c.cursor_col);
}

// The digits are screen colours, not SGR numbers: SGR 31 is red, screen colour 4, and bold adds 8,
// so 1;31 reads 'C', while 44 is blue, background '1'. In row 3 of the first case bold outlasts
// the change to 37, which gives 'F', and reverse turns 0 on 7 into 7 on 0. The column 80 case
// rests on the delayed wrap: CR LF after eighty glyphs moves down one row, not two, and the colour
// sequence between X and Y must not lose the wrap that is due.
INSTANTIATE_TEST_SUITE_P(
    Ansi, Art,
    ::testing::Values(
        ArtCase{"colour blocks",
                "\x1b[0m\x1b[2J\x1b[44m\xdb\xdb\x1b[1;31m\xdc\xdc\x1b[0;32;41m\xb0\xb1\xb2\x1b[0m\r\n"
                "\x1b[5;33m\xdf\x1b[0;1;5;36;45m\xfe\x1b[0m.\r\n"
                "\x1b[1;30m\xdb\x1b[37m\xdb\x1b[0;30;47m\xdb\x1b[7m\xdb",
                {{1, "\xdb\xdb\xdc\xdc\xb0\xb1\xb2", "77CC222", "1111444"},
                 {2, "\xdf\xfe.", "6B7", "050", "** "},
                 {3, "\xdb\xdb\xdb\xdb", "8F07", "0070"}},
                3, 5},
        ArtCase{"cursor-positioned box",
                "\x1b[2J\x1b[3;5H\xc9\xcd\xcd\xcd\xbb\x1b[4;5H\xba\x1b[3C\xba\x1b[5;5H\xc8\xcd\xcd\xcd\xbc"
                "\x1b[4;6H\x1b[1;37;44mHi!\x1b[0m\x1b[24;1H",
                {{3, "    \xc9\xcd\xcd\xcd\xbb", "777777777", "000000000"},
                 {4, "    \xbaHi!\xba", "77777FFF7", "000001110"},
                 {5, "    \xc8\xcd\xcd\xcd\xbc", "", ""}},
                24, 1},
        ArtCase{"save and restore around a status corner",
                "\x1b[2J\x1b[10;10HA\x1b[sB\x1b[1;1H\x1b[32mC\x1b[uD\x1b[A\x1b[2DE",
                {{1, "C", "2", ""}, {9, "         E", "", ""}, {10, "         AD", "", ""}},
                9, 11},
        ArtCase{"lines that end exactly at column 80",
                "\x1b[2J" + std::string(80, '=') + "\r\nnext\r\n" + std::string(79, '-') + "X\x1b[0mY\r\n" +
                    "\x1b[44m" + std::string(80, ' ') + "\r\n\x1b[0mZ",
                {{1, std::string(80, '='), "", ""},
                 {2, "next", "", ""},
                 {3, std::string(79, '-') + "X", "", ""},
                 {4, "Y", "", ""},
                 {5, "", "", std::string(80, '1')},
                 {6, "Z", "", "00"}},
                6, 2},
        ArtCase{"a full screen and one line more scrolls only the remote's area",
                [] {
                  std::string a = "\x1b[2J";
                  for (int i = 1; i <= 25; ++i) a += "line " + std::to_string(i) + "\r\n";
                  return a;
                }(),
                {{1, "line 3", "", ""}, {23, "line 25", "", ""}, {24, "", "", ""}},
                24, 1},
        ArtCase{"line drawing in the DEC set",
                "\x1b[2J\x1b)0\x0elqqqwqqqk\r\nx   x   x\r\nmqqqvqqqj\x0f ok",
                {{1, "\xda\xc4\xc4\xc4\xc2\xc4\xc4\xc4\xbf", "", ""},
                 {2, "\xb3   \xb3   \xb3", "", ""},
                 {3, "\xc0\xc4\xc4\xc4\xc1\xc4\xc4\xc4\xd9 ok", "", ""}},
                3, 13}));

// The SAUCE record of an ANSI file (128 bytes), with a title that holds a control sequence
// and a height of 27 lines, an ESC byte, as hostile or unlucky records may.
std::string sauce_record() {
  // Pads with blanks to the fixed width n. The value must not be longer than n, or the unsigned
  // count wraps round.
  auto field = [](std::string s, size_t n) { return s + std::string(n - s.size(), ' '); };
  // The offsets depend on each width: 7 + 35 + 20 + 20 + 8 makes 90 bytes up to the end of the
  // date. The ten bytes of the title get 25 blanks.
  std::string r = "SAUCE00" + field("\x1b[2JSunset", 35) + field("Artist", 20) + field("Group", 20) + "20270102";
  // The length is given because a plain C string would end at the first zero byte and leave the
  // record short. Numbers are stored low byte first.
  r += std::string("\x40\x01\x00\x00", 4);        // file size
  // The ESC byte is the low byte of the height, 0x1b = 27.
  r += std::string("\x01\x01\x50\x00\x1b\x00", 6);  // character art, ANSI, 80 x 27
  r += std::string(4, '\0');                          // TInfo3, TInfo4
  r += std::string("\x01\x01", 2);                    // one comment line; iCE colours
  // Completes the record: 90 + 4 + 6 + 4 + 2 + 22 = 128 bytes.
  r += std::string(22, '\0');                         // TInfoS
  return r;
}

// Art in the bulletin-board flavour, after the DOS console driver.
INSTANTIATE_TEST_SUITE_P(
    Bbs, Art,
    ::testing::Values(
        ArtCase{"controls are their glyphs but for the few the driver acts on",
                "\x1b[2J\x01\x02\x03\x04\x05\x06\x0b\x0c\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19"
                "\x1c\x1d\x1e\x1f\x7f\r\nA\tB\x08" "C\x07",
                {{1, "\x01\x02\x03\x04\x05\x06\x0b\x0c\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1c\x1d\x1e\x1f\x7f",
                  "", ""},
                 {2, "A       C", "", ""}},
                2, 10, AnsiFlavour::bbs},
        ArtCase{"music is never drawn nor deletes a line",
                "\x1b[2Jtop\r\nBefore\x1b[MFT180L8O3C#D-E.P4\x0e after\r\n"
                "\x1b[NMBL4O2AB\r\nstill music\x0e!\r\n"
                "\x1b[MT120O4C\x1b[1;32mcut short",
                {{1, "top", "", ""}, {2, "Before after", "", ""}, {3, "!", "", ""},
                 {4, "cut short", "AAAAAAAAA", "000000000"}},
                4, 10, AnsiFlavour::bbs},
        ArtCase{"iCE colours: blink as the bright background, and erased with it",
                "\x1b[2J\x1b[?33h\x1b[5;44m  \x1b[0;5;1;31;40mX\x1b[0;5;42m\x1b[K\r\n"
                "\x1b[?33l\x1b[0;5;41mY\x1b[0;103mZ",
                {{1, "  X", "77C", "998AAAAA", "   "}, {2, "YZ", "77", "4E", "* "}},
                2, 3, AnsiFlavour::bbs},
        ArtCase{"ED 2 homes, as the art expects",
                "\x1b[5;5HX\x1b[2JY", {{1, "Y", "", ""}, {5, "", "", ""}}, 1, 2, AnsiFlavour::bbs},
        ArtCase{"the SAUCE record after SUB is not drawn",
                "\x1b[2J\x1b[1;36mHi\x1a" + sauce_record(), {{1, "Hi", "BB", "00"}, {2, "", "", ""}}, 1, 3,
                AnsiFlavour::bbs},
        ArtCase{"nor the padding and the comment block before it; what follows is drawn",
                std::string("\x1b[2JHi\x1a\x1a\x1a\0\0", 11) + "COMNT" + std::string(64, '\x1b') + sauce_record() + "\r\nnext",
                {{1, "Hi", "", ""}, {2, "next", "", ""}}, 2, 5, AnsiFlavour::bbs},
        ArtCase{"a SUB with text after it that is no record",
                "\x1b[2JA\x1a" "B\x1aSAUCY\x1a" "COMMON\x1a\x1b[1mD",
                {{1, "ABSAUCYCOMMOND", "7777777777777F", ""}}, 1, 15, AnsiFlavour::bbs}));

// Outside input of every kind: the engine neither crashes nor hangs, keeps to its area
// and its bounds, and the stream goes on showing text afterwards.
void check_sane(const Screen& s, AnsiTerminal& t, const std::string& status) {
  // A failed ASSERT leaves only this helper; the caller's loop goes on with its next step.
  ASSERT_EQ(s.row_text(25), status);
  ASSERT_GE(s.cursor_row(), 1);
  ASSERT_LE(s.cursor_row(), 24);
  // Taking the answers also empties them, so the bound applies to what piles up between two calls.
  ASSERT_LE(t.take_answers().size(), 1024u);
}

// The sequences after the CAN undo modes that the noise may have left on, such as insert mode, a
// scrolling region and origin mode. With a region and origin mode still in force, the final home
// would lead to the region's top row, not to row 1. The home itself is needed because ED 2 does
// not move the cursor in the VT flavour.
void expect_recovers(Screen& s, AnsiTerminal& t) {
  // CAN ends whatever was under way; then a plain line shows as it should.
  t.feed("\x18\x1b[0m\x1b(B\x0f\x1b[4l\x1b[?7h\x1b[r\x1b[?6l\x1b[2J\x1b[1;1HVISIBLE");
  EXPECT_EQ(s.row_text(1).substr(0, 8), "VISIBLE ");
  EXPECT_EQ(t.parser_state(), EscapeParser::ground);
}

// One screen and one terminal serve all rounds, so modes and half-read sequences carry over from
// chunk to chunk. The fixed seed makes a failure repeatable.
TEST(Hostile, RandomBytesWithAFixedSeed) {
  std::mt19937 rng(20261224);
  // Bytes that occur more than once are drawn more often, which makes ESC, '[' and ';' frequent
  // enough for whole sequences to form.
  const std::string alphabet = "\x1b\x1b\x1b[[[;;;??0123456789#()78DEMHcPX]^_\\\x07\x18\x0e\x0f\r\n\b\t"
                               "mHJKLMPX@rhlsuABCDfgnbdZ`";
  Screen s;
  s.locate(25, 1);
  s.print("status");
  const std::string status = s.row_text(25);
  AnsiTerminal t(s);
  Utf8Decoder d;
  AnsiSink sink{t};
  for (int round = 0; round < 400; ++round) {
    std::string chunk(1 + rng() % 2000, '\0');
    for (char& ch : chunk)
      ch = (rng() % 3) ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng() & 0xFF);
    // Both ways end in the same terminal, so a sequence opened by a raw chunk may be continued by
    // decoded text, and the other way round.
    if (round % 2)
      t.feed(chunk);
    else
      d.feed(chunk, sink);
    check_sane(s, t, status);
  }
  // Whatever the decoder still holds has to reach the terminal before recovery is checked.
  d.flush(sink);
  expect_recovers(s, t);
}

// Each opener meets each filler on a fresh screen, so no pair inherits the state of another.
TEST(Hostile, TruncatedAndEndlessSequences) {
  const std::vector<std::string> openers = {"\x1b",   "\x1b[",  "\x1b[?", "\x1b[1;", "\x1b]0;",
                                            "\x1bP1", "\x1bPq", "\x1b_",  "\x1b^",   "\x1bX",
                                            "\x1b(",  "\x1b#",  "\x1b[ "};
  // Digits and semicolons keep a control sequence open, "\x1b[" starts a new one each time, and
  // "\xe2\x94" is a three-byte UTF-8 character without its last byte.
  const std::vector<std::string> fillers = {"1", ";", "a", "\xdb", " ", "\x1b[", "\xe2\x94"};
  for (const auto& open : openers) {
    for (const auto& fill : fillers) {
      Screen s;
      s.locate(25, 1);
      s.print("status");
      const std::string status = s.row_text(25);
      AnsiTerminal t(s);
      // Fed apart from the run, so the opened state has to last from one call to the next.
      t.feed(open);
      std::string run;
      while (run.size() < 200 * 1024) run += fill;
      t.feed(run);
      check_sane(s, t, status);
      // Given up long ago, or still swallowing a string: either way text shows again.
      expect_recovers(s, t);
    }
  }
}

}  // namespace
}  // namespace vox
