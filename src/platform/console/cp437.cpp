#include "platform/console/cp437.h"

#include "platform/base/cp437_table.h"

#include <array>

namespace vox {

namespace {

// ASCII stand-ins for the control-range glyphs, chosen to keep arrows and bullets readable.
constexpr char LOW_ASCII[33] = " @@****o.oo**!!*><|!PS_|^v><L-^v";

}  // namespace

char32_t cp437_to_unicode(uint8_t byte) { return CP437_CODE_POINTS[byte]; }

std::optional<uint8_t> cp437_from_unicode(char32_t ch) {
  if (ch < 128) return std::nullopt;
  for (int i = 128; i < 256; ++i)
    if (CP437_CODE_POINTS[i] == ch) return static_cast<uint8_t>(i);
  return std::nullopt;
}

char cp437_to_ascii(uint8_t byte) {
  if (byte < 32) return LOW_ASCII[byte];
  if (byte < 127) return static_cast<char>(byte);
  if (byte == 127) return '^';
  if (byte >= 176 && byte <= 178) return '#';  // shades
  if (byte == 179 || byte == 186) return '|';
  if (byte == 196 || byte == 205) return '-';
  if (byte >= 180 && byte <= 218) return '+';  // the other box-drawing pieces
  if (byte >= 219 && byte <= 223) return '#';  // blocks
  if (byte == 255) return ' ';
  // Accented letters and symbols: their base letter where the PC's Latin letters have one.
  static constexpr char LATIN[49] = "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?--24!<>";
  if (byte < 176) return LATIN[byte - 128];
  static constexpr char SIGNS[33] = "aBGpSsutFTOdoeen=+><()/=o..vn2# ";
  return SIGNS[byte - 224];
}

}  // namespace vox
