// The bulletin-board flavour of the ANSI mode beside the VT one: the same sequences where
// the two hosts' conventions part, the bounds of a tune and of the end of a file, and
// art cut into reads anywhere, or decoded from UTF-8, drawing the same screen.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>

#include "emulation/ansi_terminal.h"
#include "emulation/utf8_decoder.h"

namespace vox {
namespace {

std::string trimmed(const Screen& s, int row) {
  std::string t = s.row_text(row);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

struct FlavourCase {
  const char* name;
  std::string input;
  std::string vt_row1, bbs_row1;  // row 1 afterwards, trailing blanks dropped
  int vt_col, bbs_col;            // the cursor's column afterwards
  int vt_row = 1, bbs_row = 1;
};
void PrintTo(const FlavourCase& c, std::ostream* os) { *os << c.name; }
class Flavours : public ::testing::TestWithParam<FlavourCase> {};

TEST_P(Flavours, TakeTheSequenceTheirHostsWay) {
  const FlavourCase& c = GetParam();
  for (AnsiFlavour f : {AnsiFlavour::vt, AnsiFlavour::bbs}) {
    const bool bbs = f == AnsiFlavour::bbs;
    SCOPED_TRACE(bbs ? "bbs" : "vt");
    Screen s;
    AnsiTerminal t(s, f);
    t.feed(c.input);
    EXPECT_EQ(trimmed(s, 1), bbs ? c.bbs_row1 : c.vt_row1);
    EXPECT_EQ(s.cursor_row(), bbs ? c.bbs_row : c.vt_row);
    EXPECT_EQ(s.cursor_column(), bbs ? c.bbs_col : c.vt_col);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bbs, Flavours,
    ::testing::Values(
        FlavourCase{"ED 2", "ab\x1b[2J", "", "", 3, 1},
        FlavourCase{"ED 2 under origin mode", "\x1b[3;9r\x1b[?6h\x1b[4;4H\x1b[2J", "", "", 4, 1, 6, 3},
        FlavourCase{"CSI M without a parameter", "one\r\ntwo\x1b[A\x1b[M", "two", "one", 1, 4},
        FlavourCase{"CSI M with one deletes lines in both", "one\r\ntwo\x1b[A\x1b[1M", "two", "two", 1, 1},
        FlavourCase{"CSI N", "a\x1b[NL8CDE\x0e" "b", "aL8CDEb", "ab", 8, 3},
        FlavourCase{"a control without a meaning", "a\x01\x0b" "b", "a", "a\x01\x0b" "b", 3, 5, 2, 1},
        FlavourCase{"NUL", std::string("a\0b", 3), "ab", std::string("a\0b", 3), 3, 4},
        FlavourCase{"SO and SI", "\x1b)0\x0eq\x0fq", "\xc4q", "\x0eq\x0fq", 3, 5},
        FlavourCase{"the driver's wrap mode", "\x1b[=7l" + std::string(85, 'x'), std::string(80, 'x'),
                    std::string(80, 'x'), 6, 80, 2, 1},
        FlavourCase{"SUB", "a\x1a" "b", "ab", "ab", 3, 3}));

TEST(Bbs, ATuneLongerThanAnyIsDrawnFromItsBound) {
  Screen s;
  AnsiTerminal t(s, AnsiFlavour::bbs);
  t.feed("\x1b[M" + std::string(AnsiTerminal::MAX_MUSIC, 'C'));
  EXPECT_TRUE(t.in_music());
  EXPECT_EQ(trimmed(s, 1), "");
  t.feed("after");
  EXPECT_FALSE(t.in_music());
  EXPECT_EQ(trimmed(s, 1), "after");
}

TEST(Bbs, ACommentBlockLongerThanAnyIsNoRecord) {
  Screen s;
  AnsiTerminal t(s, AnsiFlavour::bbs);
  // The block at its longest, and the record's signature would have followed.
  t.feed("\x1a" "COMNT" + std::string(AnsiTerminal::MAX_SAUCE_COMMENTS - 5 + 7, 'x'));
  EXPECT_TRUE(t.skipping_file_end());
  EXPECT_EQ(trimmed(s, 1), "");
  t.feed("yz");
  EXPECT_FALSE(t.skipping_file_end());
  EXPECT_EQ(trimmed(s, 1), "yz");
}

// An art file as a board sends it: colours, a tune, the end of the file with padding, a
// comment block and the record, then the board's prompt.
std::string art_file() {
  std::string sauce = "SAUCE00" + std::string(35 - 5, ' ') + "Title" + std::string(82, '\x1b');
  sauce += "\xff\x80\xfe\x81";  // bytes a UTF-8 decoder shows as one stand-in each
  std::string a = "\x1b[0m\x1b[2J\x1b[?33h\x1b[1;37;45m \xdb\xdb \x1b[5;40m\xb0\x1b[0m\r\n"
                  "\x1b[MFT140L8O3CDEF#G\x0e\x03 done\x1b[6n";
  a += std::string("\x1a\0\0", 3) + "COMNT" + std::string(64, '#') + sauce;
  a += "\r\nPrompt> ";
  return a;
}

void expect_art_screen(const Screen& s, const std::string& answers) {
  EXPECT_EQ(trimmed(s, 1), " \xdb\xdb \xb0");
  EXPECT_EQ(s.cell(1, 1).bg, 5);
  EXPECT_EQ(s.cell(1, 2).fg, 15);
  EXPECT_EQ(s.cell(1, 5).bg, 8);
  EXPECT_FALSE(s.cell(1, 5).blink);
  EXPECT_EQ(trimmed(s, 2), "\x03 done");
  EXPECT_EQ(trimmed(s, 3), "Prompt>");
  EXPECT_EQ(s.cursor_row(), 3);
  EXPECT_EQ(s.cursor_column(), 9);
  EXPECT_EQ(answers, "\x1b[2;7R");
}

TEST(Bbs, ArtCutIntoReadsAnywhereDrawsTheSameScreen) {
  const std::string art = art_file();
  std::mt19937 rng(20270102);
  for (int round = 0; round < 40; ++round) {
    Screen s;
    AnsiTerminal t(s, AnsiFlavour::bbs);
    std::string answers;
    for (size_t at = 0; at < art.size();) {
      const size_t n = round == 0 ? 1 : 1 + rng() % 40;
      t.feed(std::string_view(art).substr(at, n));
      answers += t.take_answers();
      at += n;
    }
    SCOPED_TRACE(round);
    expect_art_screen(s, answers);
  }
}

TEST(Bbs, ArtThroughTheUtf8DecoderDrawsItsTextAndSkipsItsRecord) {
  // The art's own glyphs are CP437 bytes, which the decoder makes stand-ins of: what is
  // checked is that the record, whose bytes it takes apart, is still not drawn.
  Screen s;
  AnsiTerminal t(s, AnsiFlavour::bbs);
  Utf8Decoder d;
  AnsiSink sink{t};
  const std::string art = art_file();
  for (char c : art) d.feed(std::string_view(&c, 1), sink);
  d.flush(sink);
  EXPECT_EQ(trimmed(s, 2), "\x03 done");
  EXPECT_EQ(trimmed(s, 3), "Prompt>");
  EXPECT_EQ(t.take_answers(), "\x1b[2;7R");
}

TEST(Bbs, RandomBytesKeepToTheAreaAndTheBounds) {
  std::mt19937 rng(20270103);
  static const char letters[] = "\x1b\x1b[[[;;?0123456789MNFBTLO#+-.<>ABCDEGP\x0e\x0e\x1a\x1a\x18\x00SAUCE00COMNT"
                                "mHJKhl=r\r\n\x07";
  const std::string alphabet(letters, sizeof letters - 1);
  Screen s;
  s.locate(25, 1);
  s.print("status");
  const std::string status = s.row_text(25);
  AnsiTerminal t(s, AnsiFlavour::bbs);
  for (int round = 0; round < 300; ++round) {
    std::string chunk(1 + rng() % 3000, '\0');
    for (char& ch : chunk)
      ch = (rng() % 4) ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng() & 0xFF);
    t.feed(chunk);
    ASSERT_EQ(s.row_text(25), status);
    ASSERT_GE(s.cursor_row(), 1);
    ASSERT_LE(s.cursor_row(), 24);
    ASSERT_LE(t.take_answers().size(), AnsiTerminal::MAX_ANSWERS);
  }
  // Whatever it was in the middle of, a SUB and a line of text that is no record, or the
  // longest record, then a plain line, shows.
  t.feed("\x18\x1a" "x" + std::string(AnsiTerminal::SAUCE_SIZE, ' ') + "\x1b[0m\x1b[2JVISIBLE");
  EXPECT_EQ(trimmed(s, 1), "VISIBLE");
}

}  // namespace
}  // namespace vox
