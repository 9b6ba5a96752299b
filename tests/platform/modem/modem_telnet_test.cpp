// What a telnet host can make the modem do: tell it our terminal, and nothing it sends or
// fails to read may make the modem's queues grow without end.
#include "platform/base/errors.h"
#include "platform/modem/modem_harness.h"

namespace vox::test {
namespace {

std::string b(std::initializer_list<int> v) {
  std::string s;
  for (int c : v) s.push_back(static_cast<char>(c));
  return s;
}

constexpr int IAC = 255, WILL = 251, DO = 253, DONT = 254, SB = 250, SE = 240, TTYPE = 24, NAWS = 31;
const std::string TTYPE_SEND = b({IAC, SB, TTYPE, 1, IAC, SE});
const std::string WILL_TTYPE = b({IAC, WILL, TTYPE}), WILL_NAWS = b({IAC, WILL, NAWS});
const std::string WINDOW_80_24 = b({IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE});
std::string ttype_is(const std::string& name) { return b({IAC, SB, TTYPE, 0}) + name + b({IAC, SE}); }

using ModemTelnetTest = ModemHarness;

TEST_F(ModemTelnetTest, TellsTheHostItsTerminalTypeAndSize) {
  LoopbackServer server(LoopbackServer::Behaviour::greeting_with(b({IAC, DO, TTYPE}) + TTYPE_SEND +
                                                                 b({IAC, DO, NAWS}) + "login: "));
  dial(server);
  ASSERT_TRUE(expect("login: "));
  const std::string answers = WILL_TTYPE + ttype_is("DUMB") + WILL_NAWS + WINDOW_80_24;
  ASSERT_TRUE(pump_until([&] { return server.received().size() >= answers.size(); }));
  EXPECT_EQ(server.received(), answers);
  // The program switches its emulation during the call: the next question gets the new name.
  LineBackend& line = modem_;
  line.set_terminal_type("ANSI");
  server.clear_received();
  server.send(TTYPE_SEND);
  ASSERT_TRUE(pump_until([&] { return server.received().size() >= ttype_is("ANSI").size(); }));
  EXPECT_EQ(server.received(), ttype_is("ANSI"));
  collect();
  EXPECT_EQ(output_, "");
}

TEST_F(ModemTelnetTest, TheNameSetBeforeTheCallIsTheOneGiven) {
  modem_.set_terminal_type("ANSI");
  LoopbackServer server(LoopbackServer::Behaviour::greeting_with(b({IAC, DO, TTYPE}) + TTYPE_SEND));
  dial(server);
  const std::string answers = WILL_TTYPE + ttype_is("ANSI");
  ASSERT_TRUE(pump_until([&] { return server.received().size() >= answers.size(); }));
  EXPECT_EQ(server.received(), answers);
  // A raw call has no telnet layer: the same bytes are data and nothing is answered.
  modem_.close();
  LoopbackServer raw(LoopbackServer::Behaviour::greeting_with(b({IAC, DO, TTYPE}) + TTYPE_SEND));
  modem_.open(spec_8n1());
  dial(raw, "raw:");
  ASSERT_TRUE(expect(b({IAC, DO, TTYPE}) + TTYPE_SEND));
  EXPECT_EQ(raw.received(), "");
}

// A host that negotiates without end and never reads: the modem keeps reading (the host is
// not simply held back by TCP), its answers stop once the host loops, and nothing piles up.
TEST_F(ModemTelnetTest, NegotiationFloodFromAHostThatNeverReadsStaysBounded) {
  struct Case {
    const char* what;
    std::string flood;
  };
  const Case cases[] = {
      {"DO and DONT binary", b({IAC, DO, 0, IAC, DONT, 0})},
      {"DO and DONT on every option",
       [] {
         std::string s;
         for (int opt = 0; opt < 256; ++opt) s += b({IAC, DO, opt, IAC, DONT, opt, IAC, WILL, opt});
         return s;
       }()},
      {"terminal type questions", b({IAC, DO, TTYPE}) + TTYPE_SEND + TTYPE_SEND},
      {"an endless subnegotiation", b({IAC, SB, TTYPE}) + std::string(1000, '\x01')},
  };
  constexpr std::size_t FLOOD = 16u << 20;
  for (const Case& c : cases) {
    LoopbackServer server(LoopbackServer::Behaviour::flooding_without_reading(c.flood));
    modem_.close();
    modem_.open(spec_8n1());
    output_.clear();
    servers_.clear();
    dial(server);
    std::size_t most_unsent = 0, most_queued = 0;
    ASSERT_TRUE(pump_until([&] {
      most_unsent = std::max(most_unsent, modem_.unsent_to_remote());
      most_queued = std::max(most_queued, modem_.queued_for_program());
      return server.sent() >= FLOOD;
    })) << c.what << ": the modem stopped reading after " << server.sent();
    // Every answer the budgets allow fits in the socket's own buffer.
    EXPECT_EQ(most_unsent, 0u) << c.what;
    EXPECT_EQ(most_queued, 0u) << c.what;
    EXPECT_EQ(output_, "") << c.what;
    EXPECT_TRUE(modem_.on_line()) << c.what;
  }
}

// When the host takes nothing, what is owed to it reaches the send limit: the modem stops
// reading the host (so its answers cannot pile up either) and the program's write fails as
// on any stalled line. Hanging up frees it all.
TEST_F(ModemTelnetTest, AHostThatTakesNothingStallsTheCall) {
  LoopbackServer server(LoopbackServer::Behaviour::flooding_without_reading(b({IAC, DO, TTYPE}) + TTYPE_SEND));
  dial(server);
  constexpr std::size_t LIMIT = 1u << 20, CHUNK = 64u << 10;
  const std::string chunk(CHUNK, 'x');
  int code = 0;
  std::size_t written = 0;
  while (code == 0 && written < (256u << 20)) {
    try {
      send(chunk);
      written += CHUNK;
      ASSERT_LE(modem_.unsent_to_remote(), LIMIT + CHUNK);
      pump_until([] { return true; });
    } catch (const DeviceError& e) {
      code = e.code();
    }
  }
  EXPECT_EQ(code, ERR_DEVICE_TIMEOUT);
  EXPECT_GE(modem_.unsent_to_remote(), LIMIT);
  EXPECT_LE(modem_.unsent_to_remote(), LIMIT + CHUNK);
  WaitSet ws;
  modem_.add_wait(ws);
  EXPECT_TRUE(ws.read_fds.empty());
  const std::size_t unsent = modem_.unsent_to_remote();
  for (int i = 0; i < 20; ++i) pump_until([] { return true; });
  EXPECT_EQ(modem_.unsent_to_remote(), unsent);
  EXPECT_EQ(modem_.queued_for_program(), 0u);
  modem_.close();
  EXPECT_EQ(modem_.unsent_to_remote(), 0u);
  modem_.open(spec_8n1());
  EXPECT_TRUE(expect("\r\nNO CARRIER\r\n"));
}

}  // namespace
}  // namespace vox::test
