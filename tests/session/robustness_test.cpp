// Line noise and key mashing: whatever arrives and whatever is typed, the terminal keeps
// its screen model sane and keeps running.
#include <gtest/gtest.h>

#include <random>
#include <span>

#include "core/constants.h"
#include "sim/terminal_fixture.h"

namespace vox {
namespace {

struct Noise : sim::TerminalFixture {};

// Random chunks at random times, random typing and the given command keys among it.
void noise(sim::TerminalSim& sim, Program& p, std::span<const int> safe_keys) {
  std::mt19937 rng(1234);
  auto byte = [&] { return static_cast<char>(rng() & 0xFF); };
  p.st.terminal.printout_on = true;
  sim.printer.open("LPT1:");
  p.st.applied.strip_count = 2;
  p.st.applied.strip_chars = {std::string(1, '\n'), std::string(1, '\x1b'), ""};
  p.st.applied.replace_chars = {"", "!", ""};
  int64_t t = sim.clock.now_ms();
  for (int i = 0; i < 400; ++i) {
    std::string chunk;
    for (int n = rng() % 600; n > 0; --n) chunk.push_back(byte());
    sim.peer.arrive_at(t += rng() % 50, chunk);
    // Typing, including BS, CR, ESC and the harmless command keys (echo, split screen,
    // clear, summary, arrows) that change how output is drawn.
    if (rng() % 3 == 0) sim.keys.key(safe_keys[rng() % safe_keys.size()], t);
    for (int n = rng() % 5; n > 0; --n) sim.keys.raw(std::string(1, byte() == 0 ? 'a' : byte()), t);
  }
  EXPECT_EQ(sim.run_terminal(), std::nullopt);  // still running, waiting for more
  EXPECT_GE(sim.screen.cursor_row(), 1);
  EXPECT_LE(sim.screen.cursor_row(), 25);
  EXPECT_GE(sim.screen.cursor_column(), 1);
  EXPECT_LE(sim.screen.cursor_column(), 80);
  EXPECT_TRUE(sim.peer.unread() == 0);
}

TEST_F(Noise, RandomBytesAndKeysNeverBreakTheTerminal) {
  static const int safe_keys[] = {keycode::ALT_E, keycode::CTRL_HOME, keycode::ALT_C, keycode::HOME,
                                  keycode::LEFT, keycode::RIGHT, keycode::ALT_M};
  noise(sim, p, safe_keys);
}

// The same in the ANSI mode with UTF-8 decoding, toggling between the modes as it goes and
// with the keys that send VT sequences.
TEST_F(Noise, RandomBytesAndKeysNeverBreakTheAnsiMode) {
  p.st.terminal.emulation = Emulation::Ansi;
  p.st.terminal.charset = Charset::Utf8;
  static const int safe_keys[] = {keycode::ALT_E, keycode::CTRL_HOME, keycode::ALT_C, keycode::HOME,
                                  keycode::LEFT,  keycode::RIGHT,     keycode::ALT_M, keycode::ALT_A,
                                  keycode::UP,    keycode::DEL,       keycode::F12};
  noise(sim, p, safe_keys);
}

}  // namespace
}  // namespace vox
