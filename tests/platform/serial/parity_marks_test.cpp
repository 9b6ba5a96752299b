/*
 * Feeds take_marked strings in which \377 starts an escape: doubled it stands for one real 0xFF,
 * and before a NUL and a byte it marks that byte as bad. Decoded input is removed from raw, so the
 * cases also check what is left for the next call.
 */
#include "platform/serial/parity_marks.h"

#include <gtest/gtest.h>

namespace vox {
namespace {

using namespace std::string_literals;

struct MarkCase {
  std::string raw;
  // Limits decoded bytes, not raw ones: with 3, ab\377\377cd gives up four raw bytes for three.
  std::size_t max;
  std::string bytes;
  bool bad;
  std::string rest;
};

TEST(ParityMarksTest, DecodesEscapesAndStopsAtTheFirstBadByte) {
  const MarkCase cases[] = {
      {"plain", 100, "plain", false, ""},
      {"a\377\377b", 100, "a\377b", false, ""},
      {"ab\377\0xcd"s, 100, "ab", true, "cd"},
      {"\377\0x\377\0y"s, 100, "", true, "\377\0y"s},
      {"\377\0\0"s, 100, "", true, ""},  // a break reads as a bad NUL
      {"ab\377", 100, "ab", false, "\377"},         // the mark is cut off: wait for the rest
      {"ab\377\0"s, 100, "ab", false, "\377\0"s},
      {"\377\377\377\377", 100, "\377\377", false, ""},
      {"a\377z", 100, "a\377z", false, ""},  // not a driver mark: keep the bytes
      {"abcdef", 4, "abcd", false, "ef"},
      {"ab\377\377cd", 3, "ab\377", false, "cd"},
      {"", 10, "", false, ""},
  };
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.raw));
    std::string raw = c.raw;
    MarkedBytes m = take_marked(raw, c.max);
    EXPECT_EQ(m.bytes, c.bytes);
    EXPECT_EQ(m.bad_byte, c.bad);
    EXPECT_EQ(raw, c.rest);
  }
}

TEST(ParityMarksTest, OnlyAPartialMarkIsIncomplete) {
  EXPECT_FALSE(has_complete_marked(""));
  EXPECT_FALSE(has_complete_marked("\377"));
  // Without the s suffix the literal would end at its NUL and repeat the case above.
  EXPECT_FALSE(has_complete_marked("\377\0"s));
  EXPECT_TRUE(has_complete_marked("a"));
  EXPECT_TRUE(has_complete_marked("\377\377"));
  EXPECT_TRUE(has_complete_marked("\377\0x"s));
  EXPECT_TRUE(has_complete_marked("x\377"));
}

}  // namespace
}  // namespace vox
