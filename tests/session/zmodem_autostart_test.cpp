// ZMODEM auto-start in the terminal, on the virtual clock: the bytes it holds back while a
// header may be on its way are shown by themselves when none follows, in their place; a
// header split by a pause still starts the download; random data starts nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "core/constants.h"
#include "sim/sim_platform.h"
#include "sim/terminal_fixture.h"
#include "transfer/protocols/zmodem_header.h"
#include "transfer/protocols/zmodem_subpacket.h"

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

// A sender whose ZRQINIT went unseen: its ZFILE starts the download as well. Afterwards the
// remote's prompt shows, and nothing of the sender's last header (its CR and LF with the
// high bit, 0x8A, a stray glyph) is left on the screen.
TEST_F(Autostart, ZfileStartsTheDownloadAndLeavesNothingBehind) {
  using namespace proto::zm;
  Escaper esc(false);
  std::string offer = encode_bin_header(Header::with_flags(ZFILE, ZCBIN), true, esc);
  append_subpacket(offer, std::string("got.txt\0" "5\0", 10), ZCRCW, true, esc);
  bool data_sent = false;
  sim.peer.set_responder([&](std::string_view sent) {
    if (sent.starts_with("**\x18" "B09")) {  // ZRPOS
      data_sent = true;
      std::string data = encode_bin_header(Header::with_pos(ZDATA, 0), true, esc);
      append_subpacket(data, "hello", ZCRCE, true, esc);
      data += encode_hex_header(Header::with_pos(ZEOF, 5));
      sim.peer.arrive(data);
    } else if (sent.starts_with("**\x18" "B01") && data_sent) {  // ZRINIT after the file
      sim.peer.arrive("**\x18" "B0800000000022d");  // ZFIN, its CR and LF still to come
    } else if (sent.starts_with("**\x18" "B08")) {
      sim.peer.arrive_at(sim.clock.now_ms() + 100, "\r\x8a");
      sim.peer.arrive_at(sim.clock.now_ms() + 1500, "$ ");  // the shell's prompt, no OO
    }
  });
  sim.peer.arrive("text " + offer);
  sim.run_terminal();
  EXPECT_TRUE(sim.showed("===RECEIVE FILES WITH ZMODEM==="));
  EXPECT_EQ(sim.dir.read("got.txt"), "hello");
  EXPECT_TRUE(sim.shows("===END OF BATCH: 1 FILE(S) RECEIVED==="));
  EXPECT_TRUE(sim.shows("$ "));
  EXPECT_EQ(sim.screen_text().find('\x8a'), std::string::npos) << sim.screen_text();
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
