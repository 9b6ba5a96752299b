#pragma once
// Unicode to code page 437, for hosts that send UTF-8: each character becomes the PC's
// glyph for it where there is one, a near look-alike for a few common ones (heavy and
// rounded box corners, typographic quotes, accented capitals as their base letter), and
// the stand-in otherwise.
#include <cstdint>
#include <optional>

namespace vox {

// The stand-in for a character code page 437 cannot show: the small square, which reads
// as "something is here" without passing for text.
inline constexpr uint8_t CP437_STAND_IN = 0xFE;

// The Unicode glyph of each code-page-437 byte (0 and 32 are blanks; the control range
// as the PC drew it).
char32_t cp437_code_point(uint8_t byte);

// The code-page-437 byte showing ch, or nothing. ASCII maps to itself.
std::optional<uint8_t> cp437_glyph_for(char32_t ch);

// Columns a character takes on a terminal that shows it: 0 for combining marks and
// other zero-width characters, 2 for the wide East Asian ones and emoji, 1 otherwise.
int display_width(char32_t ch);

}  // namespace vox
