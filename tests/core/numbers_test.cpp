#include "core/numbers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vox {
namespace {

// The program's own rounding must agree with the maths library's lround everywhere it is
// used: stored settings, directory answers, up to a billion either way.
TEST(Numbers, RoundingMatchesHalvesAwayFromZero) {
  const double cases[] = {0.0,  0.5,   -0.5, 1.49, 1.5,  -1.5, 2.5,   -2.5, 0.49999999999999994,
                          -0.49999999999999994, 1e9,  -1e9, 123456.5, 7.0000001, -0.0, 999999.4999};
  for (double v : cases) EXPECT_EQ(round_half_away(v), std::lround(v)) << v;
}

}  // namespace
}  // namespace vox
