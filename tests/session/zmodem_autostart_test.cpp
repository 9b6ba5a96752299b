// ZMODEM auto-start in the terminal, on the virtual clock: the bytes it holds back while a
// header may be on its way are shown by themselves when none follows, in their place; a
// header split by a pause still starts the download; random data starts nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "sim/sim_platform.h"
#include "core/constants.h"
#include "sim/terminal_fixture.h"

namespace vox {
namespace {

using namespace std::string_literals;

struct Autostart : sim::TerminalFixture {};

// The row as the screen model holds it at each moment the program waited.
std::vector<std::string> rows_seen(const sim::Sim& s, int row) {
  std::vector<std::string> out;
  for (const std::string& f : s.waiter.frames) {
    std::size_t at = 0;
    for (int r = 1; r < row; ++r) at = f.find('\n', at) + 1;
    std::string text = f.substr(at, f.find('\n', at) - at);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (out.empty() || out.back() != text) out.push_back(text);
  }
  return out;
}

TEST_F(Autostart, HeldBytesAreShownWhenNoHeaderFollows) {
  const struct {
    const char* what;
    std::string held;
  } cases[] = {
      {"a hex lead-in", "**\x18" "B00"s},
      {"a binary lead-in", "*\x18" "A\x00"s},
      {"a hex header cut short", "**\x18" "B0000000000000"s},
  };
  for (const auto& c : cases) {
    sim::TerminalSim s;
    s.peer.arrive("login: " + c.held);
    s.peer.arrive_at(s.clock.now_ms() + 5000, " more");
    s.run_terminal();
    const std::string& shown = c.held;
    EXPECT_EQ(s.row(1), "login: " + shown + " more") << c.what;
    EXPECT_EQ(rows_seen(s, 1), (std::vector<std::string>{"login:", "login: " + shown, "login: " + shown + " more"}))
        << c.what;
    EXPECT_EQ(s.peer.sent(), "") << c.what;  // no receiver was started
  }
}

TEST_F(Autostart, HoldLastsTwoSeconds) {
  const int64_t t0 = sim.clock.now_ms();
  sim.peer.arrive("**\x18" "B00");
  sim.peer.arrive_at(t0 + 1990, "x");  // 10 ms within the hold: settled by the byte itself
  sim.peer.arrive_at(t0 + 3000, "**\x18" "B00");
  sim.run_terminal();
  EXPECT_EQ(sim.row(1), "**\x18" "B00x**\x18" "B00");
  EXPECT_EQ(sim.clock.now_ms(), t0 + 5000);  // the second lead-in waited its 2 s, no more
}

TEST_F(Autostart, HeaderSplitByAPauseStartsTheDownload) {
  sim.peer.arrive("rz\r**\x18" "B0000000");
  sim.peer.arrive_at(sim.clock.now_ms() + 1500, "0000000\r\x8a\x11");
  sim.run_terminal();
  EXPECT_TRUE(sim.showed("===RECEIVE FILES WITH ZMODEM==="));
  // The receiver's ZRINIT went out at once.
  EXPECT_EQ(sim.peer.sent().substr(0, 21), "**\x18" "B0100000023be50\r\x8a\x11");
}

TEST_F(Autostart, CommandKeyShowsTheHeldBytesFirst) {
  sim.peer.arrive("ok **\x18" "B00");
  sim.keys.key(keycode::ALT_E, sim.clock.now_ms() + 500);  // echo on
  sim.run_terminal();
  EXPECT_EQ(sim.row(1), "ok **\x18" "B00");
  EXPECT_EQ(sim.row(2), "===ECHO ON===");
}

// Random data starts nothing and sends nothing. The seed puts the lead-in of a binary
// header ('*' ZDLE 'A' NUL) a little past the first MiB. VOX_RANDOM_MIB sets the amount;
// tests/system/zmodem_autostart.sh puts 50 MiB through the real program.
TEST_F(Autostart, RandomDataStartsNothing) {
  const char* env = std::getenv("VOX_RANDOM_MIB");
  const std::size_t mib = env ? std::strtoul(env, nullptr, 10) : 4;
  std::mt19937_64 rng(321);
  std::string data(mib << 20, '\0');
  for (std::size_t i = 0; i < data.size(); i += 8) {
    const uint64_t v = rng();
    for (int k = 0; k < 8; ++k) data[i + k] = static_cast<char>(v >> (8 * k));
  }
  sim.peer.set_capacity(data.size());
  sim.peer.arrive(data);
  sim.run_terminal();
  // Only flow control went out (the program's buffer filled), never a receiver's ZRINIT.
  EXPECT_EQ(sim.peer.sent().find_first_not_of("\x11\x13"), std::string::npos);
  EXPECT_FALSE(sim.showed("RECEIVE FILES WITH ZMODEM"));
  EXPECT_FALSE(p.st.transfer.receive_active);
}

}  // namespace
}  // namespace vox
