/*
 * Maps characters to code page 437 bytes and tells how many columns they take. The glyph lookup
 * answers ASCII directly and searches a sorted table for the rest; that table is merged from the
 * code page itself, a list of look-alikes and the base letters of Latin-1. Column counts come from
 * two range lists and do not depend on whether a glyph exists, so a caller that needs both must
 * ask for both.
 */
#include "emulation/cp437_map.h"

#include "platform/base/cp437_table.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace vox {

namespace {


// Look-alikes for characters the code page lacks but hosts send often.
constexpr std::pair<char32_t, uint8_t> LOOK_ALIKES[] = {
    {U'\u00D7', 'x'},  {U'\u2010', '-'},  {U'\u2011', '-'},  {U'\u2012', '-'},  {U'\u2013', '-'},
    {U'\u2014', '-'},  {U'\u2018', '\''}, {U'\u2019', '\''}, {U'\u201A', ','},  {U'\u201C', '"'},
    {U'\u201D', '"'},  {U'\u201E', '"'},  {U'\u2212', '-'},  {U'\u23BA', 0xC4}, {U'\u23BB', 0xC4},
    {U'\u23BC', 0xC4}, {U'\u23BD', '_'},  {U'\u2501', 0xC4}, {U'\u2503', 0xB3}, {U'\u2504', 0xC4},
    {U'\u2505', 0xC4}, {U'\u2506', 0xB3}, {U'\u2507', 0xB3}, {U'\u2508', 0xC4}, {U'\u2509', 0xC4},
    {U'\u250A', 0xB3}, {U'\u250B', 0xB3}, {U'\u250F', 0xDA}, {U'\u2513', 0xBF}, {U'\u2517', 0xC0},
    {U'\u251B', 0xD9}, {U'\u2523', 0xC3}, {U'\u252B', 0xB4}, {U'\u2533', 0xC2}, {U'\u253B', 0xC1},
    {U'\u254B', 0xC5}, {U'\u254C', 0xC4}, {U'\u254D', 0xC4}, {U'\u254E', 0xB3}, {U'\u254F', 0xB3},
    {U'\u256D', 0xDA}, {U'\u256E', 0xBF}, {U'\u256F', 0xD9}, {U'\u2570', 0xC0}, {U'\u2574', 0xC4},
    {U'\u2575', 0xB3}, {U'\u2576', 0xC4}, {U'\u2577', 0xB3}, {U'\u2581', 0xDC}, {U'\u2582', 0xDC},
    {U'\u2583', 0xDC}, {U'\u2585', 0xDB}, {U'\u2586', 0xDB}, {U'\u2587', 0xDB}, {U'\u2589', 0xDB},
    {U'\u258A', 0xDB}, {U'\u258B', 0xDB}, {U'\u258D', 0xDD}, {U'\u258E', 0xDD}, {U'\u258F', 0xDD},
    {U'\u2594', 0xDF}, {U'\u2595', 0xDE}, {U'\u25B3', 0x1E}, {U'\u25BD', 0x1F}, {U'\u25C6', 0x04},
    {U'\u25CF', 0x07}, {U'\u2713', 0xFB}, {U'\u2714', 0xFB}, {U'\u2717', 'x'},  {U'\u2718', 'x'},
};

// Latin-1 letters 0xC0-0xFF without a glyph of their own: their base letter.
constexpr char LATIN1_BASE[65] = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYPsaaaaaaaceeeeiiiidnooooo/ouuuuypy";

// Sorted by code point with one entry for each, which the binary search in cp437_glyph_for relies
// on. Built once, on the first call, and shared by later ones.
const std::vector<std::pair<char32_t, uint8_t>>& reverse_map() {
  static const auto map = [] {
    std::vector<std::pair<char32_t, uint8_t>> m;
    for (int b = 1; b < 256; ++b)
      if (CP437_CODE_POINTS[b] >= 0x80) m.emplace_back(CP437_CODE_POINTS[b], static_cast<uint8_t>(b));
    // The order of the three sources sets their rank. U+00C4 has its own byte 0x8E, so the 'A'
    // added for it below is dropped; U+00C0 has none and becomes 'A'.
    for (auto [cp, b] : LOOK_ALIKES) m.emplace_back(cp, b);
    for (char32_t cp = 0xC0; cp <= 0xFF; ++cp)
      m.emplace_back(cp, static_cast<uint8_t>(LATIN1_BASE[cp - 0xC0]));
    // The glyph of its own wins over a look-alike: stable sort keeps the first entry.
    std::stable_sort(m.begin(), m.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Only neighbouring duplicates are removed, so this has to follow the sort.
    m.erase(std::unique(m.begin(), m.end(),
                        [](const auto& a, const auto& b) { return a.first == b.first; }),
            m.end());
    return m;
  }();
  return map;
}

// Both ends belong to the range; a single character has first equal to last.
struct Range {
  char32_t first, last;
};

constexpr Range ZERO_WIDTH[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
    {0xFEFF, 0xFEFF}, {0xE0000, 0xE0FFF},
};

constexpr Range WIDE[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
    {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

template <size_t N>
bool in(const Range (&ranges)[N], char32_t ch) {
  for (const Range& r : ranges)
    if (ch >= r.first && ch <= r.last) return true;
  return false;
}

}  // namespace

char32_t cp437_code_point(uint8_t byte) { return CP437_CODE_POINTS[byte]; }

// A result below 0x20 is a glyph to draw and not a control: U+25CF gives 0x07, which is BEL when
// interpreted as text.
std::optional<uint8_t> cp437_glyph_for(char32_t ch) {
  // The table holds nothing below 0x80, so ASCII has to be answered before the search.
  if (ch < 0x80) return static_cast<uint8_t>(ch);
  const auto& m = reverse_map();
  auto it = std::lower_bound(m.begin(), m.end(), ch,
                             [](const auto& e, char32_t c) { return e.first < c; });
  if (it != m.end() && it->first == ch) return it->second;
  return std::nullopt;
}

int display_width(char32_t ch) {
  // No range in either list starts below 0x300, so Latin text skips both scans.
  if (ch < 0x300) return 1;
  if (in(ZERO_WIDTH, ch)) return 0;
  if (in(WIDE, ch)) return 2;
  return 1;
}

}  // namespace vox
