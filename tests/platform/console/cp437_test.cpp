#include "platform/console/cp437.h"

#include <gtest/gtest.h>

#include <clocale>
#include <wchar.h>
#include <set>

namespace vox {
namespace {

TEST(Cp437, WellKnownGlyphs) {
  const std::pair<int, char32_t> cases[] = {
      {0, U' '},        {1, U'\u263A'},   {7, U'\u2022'},   {8, U'\u25D8'},   {9, U'\u25CB'},
      {10, U'\u25D9'},  {13, U'\u266A'},  {26, U'\u2192'},  {27, U'\u2190'},  {28, U'\u221F'},
      {29, U'\u2194'},  {30, U'\u25B2'},  {31, U'\u25BC'},  {32, U' '},       {65, U'A'},
      {126, U'~'},      {127, U'\u2302'}, {128, U'\u00C7'}, {130, U'\u00E9'}, {158, U'\u20A7'},
      {176, U'\u2591'}, {179, U'\u2502'}, {186, U'\u2551'}, {196, U'\u2500'}, {201, U'\u2554'},
      {205, U'\u2550'}, {217, U'\u2518'}, {218, U'\u250C'}, {219, U'\u2588'}, {224, U'\u03B1'},
      {225, U'\u00DF'}, {227, U'\u03C0'}, {236, U'\u221E'}, {248, U'\u00B0'}, {251, U'\u221A'},
      {254, U'\u25A0'}, {255, U'\u00A0'},
  };
  for (const auto& [byte, glyph] : cases) EXPECT_EQ(cp437_to_unicode(static_cast<uint8_t>(byte)), glyph) << byte;
}

// Whatever a cell holds, drawing it must not send a control code to the host terminal,
// and every glyph must take exactly one column or the rest of the row shifts.
TEST(Cp437, EveryGlyphIsPrintableAndOneColumnWide) {
  const bool utf8 = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    const char32_t g = cp437_to_unicode(static_cast<uint8_t>(b));
    EXPECT_NE(g, 0u) << b;
    EXPECT_FALSE(g < 0x20 || (g >= 0x7F && g < 0xA0)) << "control glyph for " << b;
    if (utf8) {
      EXPECT_EQ(::wcwidth(static_cast<wchar_t>(g)), 1) << b;
    }
    if (b != 0) {
      EXPECT_TRUE(seen.insert(g).second) << "glyph of " << b << " repeats";
    }
    const char a = cp437_to_ascii(static_cast<uint8_t>(b));
    EXPECT_TRUE(a >= 0x20 && a < 0x7F) << "ascii stand-in for " << b;
  }
  std::setlocale(LC_CTYPE, "C");
}

TEST(Cp437, TypedCharactersFindTheirUpperHalfByte) {
  for (int b = 128; b < 256; ++b) EXPECT_EQ(cp437_from_unicode(cp437_to_unicode(static_cast<uint8_t>(b))), b);
  EXPECT_EQ(cp437_from_unicode(U'A'), std::nullopt);       // ASCII is the keyboard's own
  EXPECT_EQ(cp437_from_unicode(U'\u263A'), std::nullopt);  // never a control byte
  EXPECT_EQ(cp437_from_unicode(U'\u20AC'), std::nullopt);  // the euro sign is not there
}

}  // namespace
}  // namespace vox
