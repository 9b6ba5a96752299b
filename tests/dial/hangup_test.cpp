/*
 * Exercises Alt-H against a scripted modem. Hanging up has two phases, "+++" until the modem
 * answers and then "ATH0", each tried at most four times, after which the line is closed and
 * reopened whatever the outcome. The fixture answers each send from one of two queues and notes
 * its time on the virtual clock. The tests fill the queues, press the key, and compare the sends,
 * screen rows and timing.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "core/constants.h"
#include "sim/shown_texts.h"
#include "sim/terminal_fixture.h"

namespace vox {
namespace {

// These are compared with whole screen rows, so their spelling and spacing must match the
// program's exactly.
const std::string RETRY = "1rst PHASE FAILURE . . .  I'M RETRYING . . .";
const std::string SECOND = "2nd PHASE FAILURE  . . .";
const std::string REPORT = "I HAVEN'T RECEIVED HANGUP VERIFICATION AFTER 4 TRIES";
const std::string CHECK_CD = "Check Modem CD lite.  If lit, try ALT-H again.";

struct HangUp : sim::TerminalFixture {
  // What the modem answers to each "+++" and each "ATH0", in turn; "" is silence.
  std::deque<std::string> escape_replies, hang_up_replies;
  // Holds one time for every send, answered or not, in the order sent; nothing clears it between
  // runs within a test.
  std::vector<int64_t> send_times;

  void SetUp() override {
    TerminalFixture::SetUp();
    // Replies are matched on the whole text of a send, so "+++" has to go out in one piece. An
    // empty queue means silence, which lets a test leave out the replies it does not want.
    sim.peer.set_responder([this](std::string_view sent) {
      send_times.push_back(sim.clock.now_ms());
      std::deque<std::string>* q = sent == "+++" ? &escape_replies : sent == "ATH0\r" ? &hang_up_replies : nullptr;
      if (!q || q->empty()) return;
      // A modem answers an escape after its own guard second, a command at once.
      sim.peer.arrive_at(sim.clock.now_ms() + (sent == "+++" ? 1000 : 0), q->front());
      q->pop_front();
    });
  }
  void hang_up() {
    sim.keys.key(keycode::ALT_H);
    sim.run_terminal();
  }
  // Row 25 is left out because it holds the help line, not messages.
  std::vector<std::string> nonempty_rows() const {
    std::vector<std::string> out;
    for (int r = 1; r <= 24; ++r)
      if (!sim.row(r).empty()) out.push_back(sim.row(r));
    return out;
  }
};

// A reply counts if OK or NO CARRIER appears anywhere in it; ERROR counts as no answer. NO CARRIER
// to the escape ends the job without ATH0. The notices differ: four unanswered escapes show three
// retry lines, but four unanswered ATH0 show four.
TEST_F(HangUp, OutcomesOfBothPhases) {
  struct Case {
    const char* name;
    std::deque<std::string> escape, command;
    std::vector<std::string> sends;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"OK to both: no message", {"\r\nOK\r\n"}, {"ATH0\r\r\nOK\r\n"}, {"+++", "ATH0\r"}, {}},
      {"OK amid other text counts", {"garble OK garble"}, {"xx NO CARRIER xx"}, {"+++", "ATH0\r"}, {}},
      {"already off line", {"\r\nNO CARRIER\r\n"}, {}, {"+++"}, {}},
      {"no call, modem answers the second escape",
       {"", "\r\nOK\r\n"},
       {"\r\nOK\r\n"},
       {"+++", "+++", "ATH0\r"},
       {RETRY}},
      {"no answer to the escape", {}, {}, {"+++", "+++", "+++", "+++"}, {RETRY, RETRY, RETRY, REPORT, CHECK_CD}},
      {"no answer to ATH0",
       {"\r\nOK\r\n"},
       {"", "ERROR", "", ""},
       {"+++", "ATH0\r", "ATH0\r", "ATH0\r", "ATH0\r"},
       {SECOND, SECOND, SECOND, SECOND, REPORT, CHECK_CD}},
      {"answered on the third ATH0",
       {"\r\nOK\r\n"},
       {"", "", "ATH0\r\r\nOK\r\n"},
       {"+++", "ATH0\r", "ATH0\r", "ATH0\r"},
       {SECOND, SECOND}},
  };
  // All cases share one simulator, so the screen and sends are cleared first and the open and
  // close counts are compared with their values before the key.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.screen.clear();
    sim.peer.clear_sent();
    escape_replies = c.escape;
    hang_up_replies = c.command;
    const int closes = sim.peer.closes();
    const std::size_t opens = sim.peer.opens().size();
    hang_up();
    EXPECT_EQ(sim.peer.sends(), c.sends);
    // Every way ends with the line reopened, an empty line and the proceed notice.
    std::vector<std::string> expected = c.messages;
    expected.push_back(sim::PROCEED);
    EXPECT_EQ(nonempty_rows(), expected);
    EXPECT_EQ(sim.peer.closes(), closes + 1);
    EXPECT_EQ(sim.peer.opens().size(), opens + 1);
    EXPECT_TRUE(sim.line.is_open());
  }
}

// Without replies, rows 1 to 3 hold the retry lines and the report follows at once. Only its first
// line is highlighted.
TEST_F(HangUp, LayoutOfTheFailureReport) {
  hang_up();
  EXPECT_EQ(sim.row(1), RETRY);
  EXPECT_EQ(sim.row(4), REPORT);
  EXPECT_EQ(sim.screen.cell(4, 1).fg, p.st.applied.hi_color);
  EXPECT_EQ(sim.row(5), CHECK_CD);
  EXPECT_EQ(sim.screen.cell(5, 1).fg, p.st.applied.fg_color);
  EXPECT_EQ(sim.row(6), "");
  EXPECT_EQ(sim.row(7), sim::PROCEED);
}

// Waiting input must be discarded before the first escape. Otherwise this OK would pass for the
// modem's answer and ATH0 would be sent to a remote still on line.
TEST_F(HangUp, TextWaitingBeforeTheKeyIsNoReply) {
  // The remote's last words hold an "OK", and the modem says nothing to the escape.
  sim.peer.arrive("Logged off. OK\r\n");
  hang_up();
  EXPECT_EQ(sim.peer.sends(), (std::vector<std::string>{"+++", "+++", "+++", "+++"}));
  EXPECT_TRUE(sim.shows(REPORT));
  EXPECT_FALSE(sim.shows("Logged off"));
}

// The escape needs silence on both sides to be recognized by a modem. The pause after it runs its
// full length even though the reply has come in meanwhile.
TEST_F(HangUp, GuardTimesAroundTheEscape) {
  escape_replies = {"\r\nOK\r\n"};
  hang_up_replies = {"\r\nOK\r\n"};
  const int64_t start = sim.clock.now_ms();
  hang_up();
  ASSERT_EQ(send_times.size(), 2u);
  // 20 ticks of tone before "+++"; 30 ticks and the closing tick of the pause after it.
  EXPECT_EQ(send_times[0] - start, ticks_to_ms(20));
  EXPECT_EQ(send_times[1] - send_times[0], ticks_to_ms(30) + ticks_to_ms(1));
}

// Hanging up reopens the line but must leave the last number in place, since redialing takes it
// from there.
TEST_F(HangUp, CallDetailsSurvive) {
  p.st.dial.last_dial_number = "5551234";
  p.st.dial.call_start_time = "10:00:00";
  escape_replies = {"\r\nOK\r\n"};
  hang_up_replies = {"\r\nOK\r\n"};
  hang_up();
  EXPECT_EQ(p.st.dial.last_dial_number, "5551234");
  EXPECT_EQ(p.st.dial.call_start_time, "10:00:00");
  EXPECT_EQ(sim.peer.opens().back().speed, 300);
}

}  // namespace
}  // namespace vox
