#include "platform/serial/modem_wait.h"

#include <gtest/gtest.h>

#include "sim/virtual_clock.h"

namespace vox {
namespace {

// The longest step between two looks at the modem lines.
constexpr int64_t STEP_MS = 10;

// Lines that come up at given virtual times; a negative time never comes.
struct ScriptedLines {
  // A reference, so a copy of this struct still sees the time that the sleep callback adds.
  VirtualClock& clock;
  int64_t start;
  int64_t cts_at, dsr_at, cd_at;
  std::optional<unsigned> operator()() const {
    const int64_t t = clock.now_ms() - start;
    unsigned up = 0;
    if (cts_at >= 0 && t >= cts_at) up |= MODEM_CTS;
    if (dsr_at >= 0 && t >= dsr_at) up |= MODEM_DSR;
    if (cd_at >= 0 && t >= cd_at) up |= MODEM_CD;
    return up;
  }
};

struct WaitCase {
  const char* spec;
  int64_t cts_at, dsr_at, cd_at;
  const char* want;  // nullptr: ready
  int64_t waited_ms;
};

TEST(ModemWaitTest, WaitsForEachLineAtMostItsOwnTime) {
  const WaitCase cases[] = {
      {"COM1:300,E,7,1", 0, 0, -1, nullptr, 0},               // CS and DS 1000; CD unchecked
      {"COM1:300,E,7,1", 300, 0, -1, nullptr, 300},
      {"COM1:300,E,7,1", -1, 0, -1, "CTS", 1000},
      {"COM1:300,E,7,1,DS500", 0, -1, -1, "DSR", 500},
      {"COM1:300,E,7,1,CS2000,DS500", -1, -1, -1, "DSR", 500},
      {"COM1:300,E,7,1,CS,DS", -1, -1, -1, nullptr, 0},       // nothing checked
      {"COM1:300,E,7,1,RS,DS", -1, -1, -1, nullptr, 0},
      {"COM1:300,E,7,1,CS,DS,CD200", -1, -1, -1, "CD", 200},
      {"COM1:300,E,7,1,CS,DS,CD200", -1, -1, 150, nullptr, 150},
      {"COM1:300,E,7,1,CS5", -1, 0, -1, "CTS", 5},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.spec);
    VirtualClock clock;
    const int64_t t0 = clock.now_ms();
    ScriptedLines lines{clock, t0, c.cts_at, c.dsr_at, c.cd_at};
    const char* down = wait_for_modem_lines(parse_open_spec(c.spec), clock, lines, [&](int64_t ms) {
      EXPECT_GT(ms, 0);
      EXPECT_LE(ms, STEP_MS);
      clock.advance(ms);
    });
    EXPECT_STREQ(down, c.want);
    // Within one step of the line coming up; never beyond the wait.
    EXPECT_GE(clock.now_ms() - t0, c.waited_ms);
    EXPECT_LE(clock.now_ms() - t0, c.waited_ms + STEP_MS);
  }
}

TEST(ModemWaitTest, ADeviceWithoutModemLinesIsReadyAtOnce) {
  VirtualClock clock;
  int sleeps = 0;
  // An empty optional differs from 0, which says that the lines exist and are down.
  const char* down = wait_for_modem_lines(
      parse_open_spec("COM1:300,E,7,1,CS9000,DS9000,CD9000"), clock, [] { return std::optional<unsigned>(); },
      [&](int64_t) { ++sleeps; });
  EXPECT_EQ(down, nullptr);
  EXPECT_EQ(sleeps, 0);
}

}  // namespace
}  // namespace vox
