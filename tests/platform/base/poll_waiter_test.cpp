// The real waiter on pipes: after each wait, every source it watched hears whether one of its
// own descriptors was ready, and a source it did not watch hears nothing.
#include "platform/base/poll_waiter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <vector>

namespace vox {
namespace {

// A pipe as a source: it watches the read end, and (write_too) the write end for writing.
struct PipeSource : Waitable {
  PipeSource() { EXPECT_EQ(::pipe(fds), 0); }
  ~PipeSource() override {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  void add_wait(WaitSet& ws) override {
    ws.read_fds.push_back(fds[0]);
    if (write_too) ws.write_fds.push_back(fds[1]);
  }
  void wait_ended(bool ready) override { told = ready; }
  void put() { ASSERT_EQ(::write(fds[1], "x", 1), 1); }

  int fds[2] = {-1, -1};
  bool write_too = false;
  std::optional<bool> told;
};

struct WakeCase {
  const char* name;
  bool want_keys, want_line;
  bool key_waiting, line_waiting, line_writes;
  std::optional<bool> keys_told, line_told;
};

std::ostream& operator<<(std::ostream& os, const WakeCase& c) { return os << c.name; }

class WaitEnds : public ::testing::TestWithParam<WakeCase> {};

TEST_P(WaitEnds, TellEachWatchedSourceWhetherItWasReady) {
  const WakeCase& c = GetParam();
  SystemClock clock;
  PipeSource keys, line;
  line.write_too = c.line_writes;
  if (c.key_waiting) keys.put();
  if (c.line_waiting) line.put();
  PollWaiter waiter(clock, keys, line, nullptr);
  waiter.wait(c.want_keys, c.want_line, clock.now_ms() + 20);
  EXPECT_EQ(keys.told, c.keys_told);
  EXPECT_EQ(line.told, c.line_told);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, WaitEnds,
    ::testing::Values(
        WakeCase{"deadline", true, true, false, false, false, false, false},
        WakeCase{"key", true, true, true, false, false, true, false},
        WakeCase{"line_data", true, true, false, true, false, false, true},
        WakeCase{"both", true, true, true, true, false, true, true},
        WakeCase{"line_writable", true, true, false, false, true, false, true},
        WakeCase{"key_not_watched", false, true, true, true, false, std::nullopt, true},
        WakeCase{"line_not_watched", true, false, false, true, false, false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vox
