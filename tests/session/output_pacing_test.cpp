// Typed text paced out to the line (--output-delay, --output-line-delay): the queue's
// timing alone, then the terminal on the virtual clock, where received text keeps showing
// while typed bytes wait.
#include "session/output_pacing.h"

#include <gtest/gtest.h>

#include "platform/base/pc_key_codes.h"
#include "sim/terminal_fixture.h"

namespace vox {
namespace {

// Each byte as "time:byte" with CR and LF as \r and \n.
std::string shown(int64_t t, const std::string& bytes) {
  std::string out;
  for (char c : bytes)
    out += std::to_string(t) + ":" + (c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c)) + " ";
  return out;
}

TEST(OutputPacer, SendsEachByteWhenItsTimeComes) {
  struct Case {
    const char* name;
    int char_ms, line_ms;
    std::string typed;        // queued at time 0
    std::string want;         // what goes when, taken at every millisecond to 100
  } cases[] = {
      {"a character delay spaces every byte", 10, 0, "ab\r", "0:a 10:b 20:\\r "},
      {"a line delay follows CR", 0, 25, "ab\rcd", "0:a 0:b 0:\\r 25:c 25:d "},
      {"both add after a line end", 10, 25, "a\rb", "0:a 10:\\r 45:b "},
      {"CR LF is one line end, the delay after the LF", 5, 30, "a\r\nb", "0:a 5:\\r 10:\\n 45:b "},
      {"a lone LF is a line end", 0, 30, "a\nb\n", "0:a 0:\\n 30:b 30:\\n "},
  };
  for (const Case& c : cases) {
    OutputPacer pacer(c.char_ms, c.line_ms);
    ASSERT_TRUE(pacer.queue(c.typed));
    std::string got;
    for (int64_t t = 0; t <= 100; ++t) got += shown(t, pacer.take_due(t));
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_TRUE(pacer.empty()) << c.name;
    EXPECT_EQ(pacer.next_due(), std::nullopt) << c.name;
  }
}

TEST(OutputPacer, AByteTypedAfterAPauseGoesAtOnceButNeverSoonerThanTheDelay) {
  OutputPacer pacer(10, 0);
  pacer.queue("a");
  EXPECT_EQ(pacer.take_due(100), "a");
  pacer.queue("b");
  EXPECT_EQ(pacer.take_due(104), "");
  EXPECT_EQ(pacer.next_due(), 110);
  EXPECT_EQ(pacer.take_due(110), "b");
  pacer.queue("c");
  EXPECT_EQ(pacer.take_due(500), "c");  // long after: at once
}

TEST(OutputPacer, APasteBeyondTheLimitIsRefusedWhole) {
  OutputPacer pacer(1, 0);
  EXPECT_TRUE(pacer.queue(std::string(TYPED_QUEUE_LIMIT - 1, 'x')));
  EXPECT_FALSE(pacer.queue("yz"));
  EXPECT_TRUE(pacer.queue("y"));
  EXPECT_EQ(pacer.take_due(0), "x");
}

struct PacedTerminal : sim::TerminalFixture {
  std::string log;  // what the remote got, as "time:byte", the time from the test's start
  int64_t t0 = sim.clock.now_ms();
  void SetUp() override {
    sim.peer.set_responder([this](std::string_view bytes) { log += shown(sim.clock.now_ms() - t0, std::string(bytes)); });
  }
};

TEST_F(PacedTerminal, TypedTextGoesOutPacedWhileReceivedTextShowsAtOnce) {
  p.run.output_delay_ms = 20;
  p.run.output_line_delay_ms = 100;
  sim.keys.type("ls\r", t0 + 1000);
  sim.peer.arrive_at(t0 + 1010, "HELLO");
  sim.keys.type("x", t0 + 1050);
  // Shown when it came, while "s" still waited for its time.
  std::string screen_at_s;
  sim.peer.set_responder([&](std::string_view bytes) {
    log += shown(sim.clock.now_ms() - t0, std::string(bytes));
    if (bytes == "s") screen_at_s = sim.row(1);
  });
  sim.run_terminal();
  EXPECT_EQ(log, "1000:l 1020:s 1040:\\r 1160:x ");
  EXPECT_EQ(screen_at_s, "HELLO");
}

TEST_F(PacedTerminal, AProgrammableKeysTextIsPacedAndAFileTransmitIsNot) {
  p.run.output_delay_ms = 50;
  p.function_keys[0] = "AB";
  sim.keys.key(keycode::F1, t0);
  sim.run_terminal();
  EXPECT_EQ(log, "0:A 50:B ");
  log.clear();
  sim.dir.write("OUT.TXT", "xyz");
  sim.keys.key(keycode::ALT_T, t0 + 1000);
  sim.keys.type("OUT.TXT=B\r", t0 + 1000);
  sim.run_terminal();
  EXPECT_NE(log.find("1000:x 1000:y 1000:z "), std::string::npos) << log;
}

TEST_F(PacedTerminal, WithoutTheOptionsEveryKeyGoesAtOnce) {
  sim.keys.type("ab\r", t0 + 1000);
  sim.run_terminal();
  EXPECT_EQ(log, "1000:a 1000:b 1000:\\r ");
  EXPECT_EQ(p.typed_output, nullptr);
}

}  // namespace
}  // namespace vox
