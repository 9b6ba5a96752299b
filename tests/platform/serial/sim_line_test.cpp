/*
 * Checks the simulated serial peer by itself, with a VirtualClock as its time. Scripted bytes
 * become visible to pending and fetch once the clock reaches their arrival time; sends are
 * recorded and can trigger a responder that scripts the reply; injected failures make later calls
 * throw. The fixture opens the line in SetUp, so a test about opening has to close it first.
 */
#include "sim/sim_line.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/base/errors.h"

namespace vox {
namespace {

class SimLineTest : public ::testing::Test {
 protected:
  VirtualClock clock;
  // Declared after clock because members are built in that order and sim is constructed from it.
  SimLineBackend sim{clock};

  void SetUp() override { sim.open(parse_open_spec("COM1:300,E,7,1")); }

  // Stops at the first empty fetch, so bytes whose time has not come stay scripted.
  std::string fetch_all() {
    char buf[256];
    std::string out;
    while (std::size_t n = sim.fetch(buf, sizeof buf)) out.append(buf, n);
    return out;
  }
};

TEST_F(SimLineTest, ArrivalsComeInTimeOrderThenScriptOrder) {
  const int64_t t0 = clock.now_ms();
  sim.arrive_at(t0 + 20, "C");
  sim.arrive_at(t0 + 10, "A");
  sim.arrive_at(t0 + 10, "B");
  sim.arrive("now ");
  // pending counts only the 4 bytes already due, while unread adds the three still to come and
  // gives 7.
  EXPECT_EQ(sim.pending(), 4u);
  EXPECT_EQ(sim.unread(), 7u);
  EXPECT_EQ(fetch_all(), "now ");
  clock.advance(10);
  EXPECT_EQ(fetch_all(), "AB");
  clock.advance(100);
  EXPECT_EQ(fetch_all(), "C");
}

TEST_F(SimLineTest, WaitDeadlineIsTheEarliestArrivalNotYetFetched) {
  WaitSet ws;
  sim.add_wait(ws);
  EXPECT_FALSE(ws.deadline_ms);  // nothing scripted: a waiter would be idle

  sim.arrive_at(clock.now_ms() + 300, "late");
  sim.arrive_at(clock.now_ms() + 100, "soon");
  ws = {};
  sim.add_wait(ws);
  EXPECT_EQ(ws.deadline_ms, clock.now_ms() + 100);

  // A SimWaiter jumps straight to the arrival.
  struct NoKeys : Waitable {
    void add_wait(WaitSet&) override {}
  } keys;
  SimWaiter waiter(clock, keys, sim);
  const int64_t t0 = clock.now_ms();
  // NoKeys adds nothing to the wait set and no timeout is given, so the jump of 100 ms comes from
  // the sim's own deadline.
  waiter.wait(false, true, std::nullopt);
  EXPECT_EQ(clock.now_ms(), t0 + 100);
  EXPECT_EQ(sim.pending(), 4u);
  ws = {};
  sim.add_wait(ws);
  EXPECT_EQ(ws.deadline_ms, clock.now_ms());  // fetched bytes not taken yet: at once
}

TEST_F(SimLineTest, ResponderScriptsAPeerAndSendsAreRecordedOneByOne) {
  sim.set_responder([&](std::string_view sent) {
    if (sent == "AT\r") sim.arrive_at(clock.now_ms() + 50, "\r\nOK\r\n");
  });
  // The responder sees one send at a time: AT and the CR sent apart do not match, so only the
  // third send is answered.
  sim.send("AT");
  sim.send("\r");
  sim.send("AT\r");
  EXPECT_EQ(sim.sent(), "AT\rAT\r");
  EXPECT_EQ(sim.sends(), (std::vector<std::string>{"AT", "\r", "AT\r"}));
  EXPECT_EQ(sim.pending(), 0u);
  clock.advance(50);
  EXPECT_EQ(fetch_all(), "\r\nOK\r\n");
}

TEST_F(SimLineTest, InjectedFailuresFireOnce) {
  sim.fail_next_send(ERR_DEVICE_TIMEOUT);
  EXPECT_THROW(sim.send("x"), DeviceError);
  EXPECT_EQ(sim.sent(), "");  // nothing went out
  sim.send("y");
  EXPECT_EQ(sim.sent(), "y");

  sim.arrive("z");
  sim.fail_next_fetch(ERR_DEVICE_IO);
  char c;
  try {
    sim.fetch(&c, 1);
    ADD_FAILURE();
  } catch (const DeviceError& e) {
    EXPECT_EQ(e.code(), ERR_DEVICE_IO);
  }
  // The failed fetch took nothing, so the byte is still there.
  EXPECT_EQ(fetch_all(), "z");

  sim.close();
  sim.fail_open(ERR_DEVICE_UNAVAILABLE);
  EXPECT_THROW(sim.open(OpenSpec{}), DeviceError);
  sim.open(OpenSpec{});
  sim.close();
  // With true the failure lasts over repeated opens until clear_open_failure; without it, one open
  // uses it up.
  sim.fail_open(ERR_DEVICE_TIMEOUT, true);
  EXPECT_THROW(sim.open(OpenSpec{}), DeviceError);
  EXPECT_THROW(sim.open(OpenSpec{}), DeviceError);
  sim.clear_open_failure();
  sim.open(OpenSpec{});
  // They are the one in SetUp, the one after the single failure and the one after clearing.
  EXPECT_EQ(sim.opens().size(), 3u);  // only the opens that worked
}

TEST_F(SimLineTest, RefusedSpecsFailWithBadFileName) {
  sim.close();
  sim.refuse_specs([](const OpenSpec& s) { return s.speed > 9600; });
  try {
    sim.open(parse_open_spec("COM1:19200,N,8,1"));
    ADD_FAILURE();
  } catch (const DeviceError& e) {
    EXPECT_EQ(e.code(), ERR_BAD_FILE_NAME);
  }
  EXPECT_FALSE(sim.is_open());
  sim.open(parse_open_spec("COM1:9600,N,8,1"));
  EXPECT_TRUE(sim.is_open());
}

TEST_F(SimLineTest, OverflowDropsTheExcessAndIsRaisedOnce) {
  sim.set_capacity(4);
  sim.arrive("abcdef");
  try {
    sim.pending();
    ADD_FAILURE();
  } catch (const DeviceError& e) {
    EXPECT_EQ(e.code(), ERR_COMM_OVERFLOW);
  }
  // The error came first and the count follows: 4 of the 6 bytes were kept and ef was lost.
  EXPECT_EQ(sim.pending(), 4u);
  EXPECT_EQ(fetch_all(), "abcd");
  sim.arrive("ghij");  // fits again once read
  EXPECT_EQ(fetch_all(), "ghij");
}

TEST_F(SimLineTest, CloseDropsWhatArrivedAndKeepsWhatIsStillToCome) {
  sim.arrive("gone");
  sim.arrive_at(clock.now_ms() + 10, "kept");
  sim.close();
  EXPECT_EQ(sim.closes(), 1);
  // On a closed line pending answers 0, whereas send throws.
  EXPECT_EQ(sim.pending(), 0u);
  EXPECT_THROW(sim.send("x"), DeviceError);
  sim.close();
  EXPECT_EQ(sim.closes(), 1);  // closing a closed line is not another close
  sim.open(OpenSpec{});
  clock.advance(10);
  EXPECT_EQ(fetch_all(), "kept");
}

TEST_F(SimLineTest, BreakTakesThreeTicksAndFramesAreRecorded) {
  const int64_t t0 = clock.now_ms();
  sim.send_break();
  EXPECT_EQ(sim.break_times(), std::vector<int64_t>{t0});
  // send_break moves the virtual clock itself, and the time it records is the start of the break,
  // not its end.
  EXPECT_EQ(clock.now_ms(), t0 + ticks_to_ms(3));
  sim.set_frame('N', 8);
  sim.set_frame('E', 7);
  EXPECT_EQ(sim.frames(), (std::vector<SimLineBackend::FrameCall>{{'N', 8}, {'E', 7}}));
}

}  // namespace
}  // namespace vox
