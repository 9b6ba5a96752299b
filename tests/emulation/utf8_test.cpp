/*
 * Checks the way from UTF-8 input to code page 437 glyphs, first in the decoder alone and then
 * through its two sinks onto a Screen. The decoder hands ASCII to the sink's text() and decoded
 * characters to glyph(), and Recorder writes the two differently so that a case shows which way a
 * byte went. The decoder keeps an unfinished character between feeds, so the end of the input has
 * to be marked with flush(). The byte-to-character table is also compared with the console's.
 */
#include "emulation/utf8_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "emulation/ansi_terminal.h"
#include "platform/base/screen.h"
#include "platform/console/cp437.h"

namespace vox {
namespace {

// ASCII as it came, each decoded glyph as {XX}.
struct Recorder {
  std::string out;
  void text(std::string_view t) { out += t; }
  // Two hex digits in braces keep a glyph apart from ASCII: the quotation mark made from a curly
  // quote reads {22}, a typed one would stay as it is.
  void glyph(uint8_t g) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "{%02X}", g);
    out += buf;
  }
};

struct Utf8Case {
  const char* name;
  std::string input;
  std::string output;
};
void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }
class Utf8Cases : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Cases, Decodes) {
  const Utf8Case& c = GetParam();
  Utf8Decoder d;
  Recorder r;
  d.feed(c.input, r);
  // Without this an unfinished character at the end would give nothing: "ok" and two bytes of
  // three must end in {FE}.
  d.flush(r);
  EXPECT_EQ(r.out, c.output);
  // Split at every byte: the same result, since the decoder keeps its state across reads.
  Utf8Decoder d1;
  Recorder r1;
  for (char ch : c.input) d1.feed(std::string_view(&ch, 1), r1);
  d1.flush(r1);
  EXPECT_EQ(r1.out, c.output);
}

// Bad input gives one {FE} for the longest start that could still have become a character. E2 82
// before an x is such a start, so it gives one; E0 cannot be followed by 80, so E0 80 AF gives
// three. The byte that breaks a character off is read afresh, as in E2 C3 A9, which gives
// {FE}{82}.
INSTANTIATE_TEST_SUITE_P(
    Utf8, Utf8Cases,
    ::testing::Values(
        Utf8Case{"ASCII and controls pass", "ab\r\n\x1b[1m", "ab\r\n\x1b[1m"},
        Utf8Case{"accented letters", "\xc3\xa9\xc3\xbc\xc3\x87", "{82}{81}{80}"},
        Utf8Case{"box drawing", "\xe2\x94\x80\xe2\x94\x82\xe2\x94\x8c\xe2\x95\x94", "{C4}{B3}{DA}{C9}"},
        Utf8Case{"blocks and shades", "\xe2\x96\x88\xe2\x96\x80\xe2\x96\x91", "{DB}{DF}{B0}"},
        Utf8Case{"Greek and maths", "\xce\xb1\xcf\x80\xe2\x89\xa4\xe2\x88\x9e", "{E0}{E3}{F3}{EC}"},
        Utf8Case{"sharp s but no beta", "\xc3\x9f\xce\xb2", "{E1}{FE}"},
        Utf8Case{"the PC's control-range glyphs", "\xe2\x98\xba\xe2\x80\xa2\xe2\x86\x90", "{01}{07}{1B}"},
        Utf8Case{"no-break space", "\xc2\xa0", "{FF}"},
        Utf8Case{"look-alikes", "\xe2\x95\xad\xe2\x80\x9cq\xe2\x80\x9d\xe2\x80\x94", "{DA}{22}q{22}{2D}"},
        Utf8Case{"accented capital without a glyph", "\xc3\x80", "{41}"},
        Utf8Case{"no glyph: the stand-in", "\xe2\x82\xac", "{FE}"},
        Utf8Case{"wide characters take two cells", "\xe4\xb8\xad\xf0\x9f\x98\x80", "{FE}{FE}{FE}{FE}"},
        Utf8Case{"combining marks take none", "e\xcc\x81x", "ex"},
        Utf8Case{"C1 controls dropped", "a\xc2\x9b" "2Jb", "a2Jb"},
        Utf8Case{"stray continuation byte", "a\x80" "b", "a{FE}b"},
        Utf8Case{"cut off by ASCII", "\xc3(", "{FE}("},
        Utf8Case{"three-byte cut off after two", "\xe2\x82x", "{FE}x"},
        Utf8Case{"cut off by a new lead byte", "\xe2\xc3\xa9", "{FE}{82}"},
        Utf8Case{"overlong two-byte", "\xc0\xaf", "{FE}{FE}"},
        Utf8Case{"overlong three-byte", "\xe0\x80\xaf", "{FE}{FE}{FE}"},
        Utf8Case{"surrogate", "\xed\xa0\x80", "{FE}{FE}{FE}"},
        Utf8Case{"past U+10FFFF", "\xf4\x90\x80\x80", "{FE}{FE}{FE}{FE}"},
        Utf8Case{"bytes never valid", "\xf5\xff", "{FE}{FE}"},
        Utf8Case{"unfinished at the end", "ok\xe2\x94", "ok{FE}"}));

TEST(Utf8, SameTableAsTheConsole) {
  for (int b = 0; b < 256; ++b) {
    auto byte = static_cast<uint8_t>(b);
    EXPECT_EQ(cp437_code_point(byte), cp437_to_unicode(byte)) << b;
    // Byte 0 is left out of the way back. The others must return to themselves, which would fail
    // if two of them shared a code point.
    if (b != 0) {
      EXPECT_EQ(cp437_glyph_for(cp437_code_point(byte)), b) << b;
    }
  }
}

TEST(Utf8, TeletypeDrawsGlyphsWithoutTheirControlMeaning) {
  Screen s;
  Utf8Decoder d;
  TeletypeSink sink{s};
  d.feed("\xe2\x80\xa2\xe2\x86\x90\xe2\x99\xaa\r\xc3\xa9", sink);  // bullet = BEL, arrow = ESC
  EXPECT_EQ(s.char_at(1, 1), 7);
  EXPECT_EQ(s.char_at(1, 2), 27);
  // The note is glyph 13, the same number as CR, yet it takes a cell; only the real CR after it
  // moves the cursor.
  EXPECT_EQ(s.char_at(1, 3), 13);
  EXPECT_EQ(s.take_bells(), 0);
  EXPECT_EQ(s.char_at(2, 1), 0x82);  // the CR still ended the line
}

TEST(Utf8, AnsiModeSequencesAndStrings) {
  Screen s;
  AnsiTerminal t(s);
  Utf8Decoder d;
  AnsiSink sink{t};
  // The accented letter and the line inside the title belong to the string and draw nothing. The
  // read then stops two bytes into a second line character.
  d.feed("\x1b]0;caf\xc3\xa9 \xe2\x94\x80\x07\x1b[31m\xe2\x94", sink);
  d.feed("\x80\x1b[0mx", sink);
  EXPECT_EQ(s.char_at(1, 1), 0xC4);
  // Red is SGR 31, attribute 4: the character finished by the next read is drawn before the reset
  // that follows it.
  EXPECT_EQ(s.cell(1, 1).fg, 4);
  EXPECT_EQ(s.char_at(1, 2), 'x');
  EXPECT_EQ(s.cell(1, 2).fg, 7);
  // A character in the middle of a control sequence cuts it short and shows.
  d.feed("\x1b[1\xc3\xa9y", sink);
  EXPECT_EQ(s.char_at(1, 3), 0x82);
  EXPECT_EQ(s.char_at(1, 4), 'y');
  EXPECT_EQ(t.parser_state(), EscapeParser::ground);
}

}  // namespace
}  // namespace vox
