// The receive buffer behind a window or a prompt: the remote goes on sending while the user
// reads a menu, and a real serial port's own queue holds only a few KiB. What arrives must
// go on into the program's buffer, the remote must be held with XOFF before that fills, and
// let go with XON once the terminal has read it all, with nothing lost.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/constants.h"
#include "platform/base/pc_key_codes.h"
#include "platform/files/append_file.h"
#include "sim/terminal_fixture.h"

namespace vox {
namespace {

using sim::TerminalSim;

// Numbered lines, so a lost or repeated stretch shows where it is.
std::string numbered_lines(int count) {
  std::string out;
  char line[40];
  for (int i = 1; i <= count; ++i) {
    std::snprintf(line, sizeof line, "%05d abcdefghijklmnopqrstuvwxyz\r\n", i);
    out += line;
  }
  return out;
}

struct WindowCase {
  const char* name;
  int open_key;             // the extended key that opens it
  std::string close_keys;   // typed once the remote has long been held
  bool waits;               // false: the window is drawn and the terminal goes on at once
};
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class ReceiveBehindAWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(ReceiveBehindAWindow, HoldsTheRemoteAndLosesNothing) {
  const WindowCase& c = GetParam();
  TerminalSim s;
  // 9600 bit/s, 73,000 bytes: more than the program's buffer and the device's queue hold
  // together, so a remote that is not held loses data within seconds of the window opening.
  const std::string text = numbered_lines(2200);
  ASSERT_GT(text.size(), 65536u + 4096);  // the program's 64 KiB and the device's queue
  s.peer.set_capacity(4096);
  std::vector<std::pair<int64_t, char>> flow;
  s.peer.set_responder([&](std::string_view sent) {
    for (char b : sent)
      if (b == XON || b == XOFF) flow.emplace_back(s.clock.now_ms(), b);
  });
  s.prog.st.transfer.receive_active = true;
  s.prog.st.transfer.receive_file_name = "CAP.TXT";
  s.prog.capture = std::make_unique<AppendFile>();
  s.prog.capture->open(s.files, "CAP.TXT");

  const int64_t start = s.clock.now_ms();
  const int64_t closed = start + 120000;  // the stream alone takes 76 s
  s.keys.key(c.open_key, start);
  if (!c.close_keys.empty()) s.keys.type(c.close_keys, closed);
  s.peer.stream(text, 960);
  s.run_terminal();
  s.prog.capture->close();

  EXPECT_EQ(s.peer.stream_left(), 0u);
  EXPECT_FALSE(s.showed("OVERFLOW"));
  EXPECT_TRUE(s.dir.read("CAP.TXT") == text) << "the capture differs from what was sent";
  EXPECT_FALSE(s.prog.st.terminal.xoff_sent);
  if (!c.waits) {
    // The terminal read everything as it came: the remote was never held.
    EXPECT_TRUE(flow.empty());
    return;
  }
  // Held while the window was still open, as soon as fewer than 128 of the 65,536 bytes were
  // free: 65,424 bytes (the 16-byte burst that crossed the mark) at 960 per second is 68.15 s.
  // Let go only after it closed, and let go last.
  ASSERT_GE(flow.size(), 2u);
  EXPECT_EQ(flow.front().second, '\x13');  // XOFF
  EXPECT_EQ(flow.front().first - start, 68150);
  EXPECT_EQ(flow.back().second, '\x11');  // XON
  EXPECT_GE(flow.back().first, closed);
}

// With the program's XON/XOFF off (--flow none) nothing holds the remote, but what fits in the
// buffer still arrives whole behind a menu.
TEST(ReceiveBehindAWindowWithoutFlowControl, FillsTheBufferAndSendsNothing) {
  TerminalSim s;
  s.prog.run.no_xon_xoff = true;
  const std::string text = numbered_lines(1200);  // 40,800 bytes: 10 times the device's queue
  s.peer.set_capacity(4096);
  s.prog.st.transfer.receive_active = true;
  s.prog.st.transfer.receive_file_name = "CAP.TXT";
  s.prog.capture = std::make_unique<AppendFile>();
  s.prog.capture->open(s.files, "CAP.TXT");
  s.keys.key(keycode::ALT_P, s.clock.now_ms());
  s.keys.type("X", s.clock.now_ms() + 60000);
  s.peer.stream(text, 960);
  s.run_terminal();
  s.prog.capture->close();
  EXPECT_EQ(s.peer.sent().find_first_of("\x11\x13"), std::string::npos);
  EXPECT_FALSE(s.showed("OVERFLOW"));
  EXPECT_TRUE(s.dir.read("CAP.TXT") == text) << "the capture differs from what was sent";
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ReceiveBehindAWindow,
    ::testing::Values(WindowCase{"communications parameters menu", keycode::ALT_P, "X", true},
                      WindowCase{"transmit file prompt", keycode::PG_UP, "\r", true},
                      WindowCase{"dialing directory", keycode::ALT_D, "X\r", true},
                      WindowCase{"exit question", keycode::ALT_X, "n", true},
                      WindowCase{"command summary", keycode::HOME, "", false}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

}  // namespace
}  // namespace vox
