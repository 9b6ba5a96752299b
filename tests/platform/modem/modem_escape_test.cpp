// The escape to command mode and back: "+++" only with its guard times, ATO, ATH0.
#include "platform/modem/modem_harness.h"

namespace vox::test {
namespace {

class ModemEscapeTest : public ModemHarness {
 protected:
  void SetUp() override {
    dial(server_);
    output_.clear();
  }
  // Sends data and waits until the server has all it has been sent so far.
  void send_on_line(const std::string& bytes) override { send_data(bytes); }
  void send_data(const std::string& bytes) {
    sent_ += bytes;
    send(bytes);
    ASSERT_TRUE(pump_until([&] { return server_.received() == sent_; })) << server_.received();
  }
  bool escaped() {
    collect();
    return output_.find("OK") != std::string::npos;
  }

  LoopbackServer server_;
  std::string sent_;
};

TEST_F(ModemEscapeTest, GuardedEscapeReturnsToCommandModeWithTheCallUp) {
  advance(1000);
  send_data("+++");  // passed on as a real modem does: it cannot know yet
  advance(999);
  EXPECT_FALSE(escaped());
  WaitSet ws;
  modem_.add_wait(ws);
  ASSERT_TRUE(ws.deadline_ms);
  EXPECT_EQ(*ws.deadline_ms, clock_.now_ms() + 1);
  advance(1);
  ASSERT_TRUE(expect("\r\nOK\r\n"));
  EXPECT_FALSE(modem_.on_line());
  EXPECT_TRUE(modem_.connected());
  EXPECT_TRUE(server_.has_client());
  // Commands now, with echo.
  send("AT\r");
  ASSERT_TRUE(expect("AT\r\r\nOK\r\n"));
}

struct EscapeCase {
  const char* what;
  std::vector<std::pair<int, std::string>> steps;  // virtual ms to let pass, then bytes
  int after_ms;                                     // silence after the last step
  bool escapes;
};

// Named by what it shows in test listings, not by its bytes.
inline void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.what; }


class ModemEscapeTimingTest : public ModemEscapeTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(ModemEscapeTimingTest, EscapesOnlyWithTheGuardTimes) {
  for (const auto& [ms, bytes] : GetParam().steps) {
    advance(ms);
    send_data(bytes);
  }
  advance(GetParam().after_ms);
  EXPECT_EQ(escaped(), GetParam().escapes) << GetParam().what;
  EXPECT_EQ(modem_.on_line(), !GetParam().escapes);
  EXPECT_TRUE(server_.has_client());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ModemEscapeTimingTest,
    ::testing::Values(
        EscapeCase{"guarded", {{1000, "+++"}}, 1000, true},
        EscapeCase{"the pluses one by one", {{1200, "+"}, {300, "+"}, {300, "+"}}, 1000, true},
        EscapeCase{"hang-up procedure timing", {{1100, "data"}, {1100, "+++"}}, 1650, true},
        EscapeCase{"inside a stream", {{1000, "abc+++def"}}, 3000, false},
        EscapeCase{"right after data", {{1000, "abc"}, {0, "+++"}}, 3000, false},
        EscapeCase{"short silence before", {{1000, "abc"}, {999, "+++"}}, 3000, false},
        EscapeCase{"data follows too soon", {{1000, "+++"}, {999, "x"}}, 3000, false},
        EscapeCase{"four pluses", {{1000, "++++"}}, 3000, false},
        EscapeCase{"too slow between pluses", {{1000, "+"}, {1000, "+"}, {100, "+"}}, 3000, false},
        EscapeCase{"a slow plus starts again", {{1000, "+"}, {1000, "+"}, {100, "++"}}, 1000, true}),
    [](const auto& info) {
      std::string n;
      for (char c : std::string(info.param.what)) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

TEST_F(ModemEscapeTest, GuardTimeFollowsS12AndS2) {
  ASSERT_TRUE(escape());
  send("ATS12=10S2=42O\r");  // a fifth of a second, and '*'
  ASSERT_TRUE(expect("CONNECT 2400\r\n"));
  advance(200);
  send_data("+++");
  advance(1000);
  EXPECT_FALSE(escaped());
  send_data("***");
  advance(199);
  EXPECT_FALSE(escaped());
  advance(1);
  EXPECT_TRUE(escaped());
}

TEST_F(ModemEscapeTest, AtoGoesBackOnLineWithWhatArrivedMeanwhile) {
  ASSERT_TRUE(escape());
  server_.send("while away");
  ASSERT_TRUE(pump_until([&] { return modem_has_read_everything(); }));
  collect();
  EXPECT_EQ(output_, "");  // held, not mixed into the command replies
  send("ATO\r");
  ASSERT_TRUE(expect("ATO\r\r\nCONNECT 2400\r\nwhile away"));
  EXPECT_TRUE(modem_.on_line());
  send_data("more");
  server_.send("and back");
  EXPECT_TRUE(expect("and back"));
}

TEST_F(ModemEscapeTest, Ath0HangsUp) {
  advance(1100);
  send_data("+++");
  advance(1650);
  ASSERT_TRUE(expect("\r\nOK\r\n"));
  send("ATH0\r");
  ASSERT_TRUE(expect("ATH0\r\r\nOK\r\n"));
  EXPECT_FALSE(modem_.connected());
  ASSERT_TRUE(pump_until([&] { return server_.saw_close(); }));
  send("ATO\r");
  EXPECT_TRUE(expect("\r\nNO CARRIER\r\n"));
}

TEST_F(ModemEscapeTest, EscapeInCommandModeSaysWhereTheLineStands) {
  ASSERT_TRUE(escape());
  // Escaping again (a second hang-up attempt): still OK, the call is up.
  advance(1000);
  send("+++");
  advance(1000);
  ASSERT_TRUE(expect("+++\r\nOK\r\n"));
  EXPECT_TRUE(modem_.connected());
  send("ATH0\r");
  ASSERT_TRUE(expect("\r\nOK\r\n"));
  // With no call, the escape is answered NO CARRIER; unguarded, it is just typing.
  advance(1000);
  send("+++");
  advance(1000);
  ASSERT_TRUE(expect("+++\r\nNO CARRIER\r\n"));
  send("x+++");
  advance(3000);
  collect();
  EXPECT_EQ(output_, "x+++");
}

TEST_F(ModemEscapeTest, RemoteHangingUpInCommandModeGivesNoCarrier) {
  ASSERT_TRUE(escape());
  server_.close_client();
  EXPECT_TRUE(expect("\r\nNO CARRIER\r\n"));
  EXPECT_FALSE(modem_.connected());
}

}  // namespace
}  // namespace vox::test
