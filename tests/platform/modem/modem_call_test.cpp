// Calls over loopback TCP: dialling, the results of a call that fails, data both ways in
// telnet and raw form, and the ways a call ends.
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "platform/modem/modem_harness.h"
#include "platform/modem/telnet_codec.h"

namespace vox::test {
namespace {

constexpr char IAC = '\xff';

std::string all_bytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s;
}

// What a telnet peer must see for the bytes the program sent outside binary mode.
std::string telnet_form(const std::string& data) {
  std::string out;
  TelnetCodec().encode(data, out);
  return out;
}

using ModemCallTest = ModemHarness;

TEST_F(ModemCallTest, DialConnectsAndCarriesDataBothWays) {
  LoopbackServer server(LoopbackServer::Behaviour::greeting_with("Welcome\r\n"));
  watch(server);
  const std::string dial = "ATDT127.0.0.1:" + std::to_string(server.port()) + "\r";
  send(dial);
  // The echo of the dial line comes first: the redial screen waits for it.
  ASSERT_TRUE(expect(dial));
  ASSERT_TRUE(expect("\r\nCONNECT 2400\r\n"));
  ASSERT_TRUE(expect("Welcome\r\n"));
  EXPECT_TRUE(modem_.on_line());
  send("hello\r\n");
  ASSERT_TRUE(pump_until([&] { return server.received() == "hello\r\n"; })) << server.received();
  server.send("line two");
  ASSERT_TRUE(expect("line two"));
  // On line, AT is data for the remote, not a command.
  send("AT\r");
  ASSERT_TRUE(pump_until([&] { return server.received() == "hello\r\nAT\r" + std::string(1, '\0'); }));
  collect();
  EXPECT_EQ(output_, "");
}

TEST_F(ModemCallTest, EveryByteValueSurvivesTelnet) {
  LoopbackServer server(LoopbackServer::Behaviour::echoing());
  dial(server);
  const std::string bytes = all_bytes();
  send(bytes);
  // IAC goes out doubled and a lone CR as CR NUL; the echo comes back decoded.
  ASSERT_TRUE(pump_until([&] { return server.received().size() >= bytes.size() + 2; }));
  EXPECT_EQ(server.received(), telnet_form(bytes));
  EXPECT_EQ(server.received().substr(13, 3), std::string("\r\0\x0e", 3));
  EXPECT_EQ(server.received().substr(256), std::string(2, IAC));  // after the extra NUL
  ASSERT_TRUE(expect(bytes));
  EXPECT_EQ(output_, "");
}

TEST_F(ModemCallTest, EveryByteValueSurvivesRaw) {
  LoopbackServer server(LoopbackServer::Behaviour::echoing());
  dial(server, "raw:");
  const std::string bytes = all_bytes() + all_bytes();
  send(bytes);
  ASSERT_TRUE(pump_until([&] { return server.received().size() >= bytes.size(); }));
  EXPECT_EQ(server.received(), bytes);
  ASSERT_TRUE(expect(bytes));
  EXPECT_EQ(output_, "");
}

TEST_F(ModemCallTest, BinaryModeLeavesCarriageReturnsAlone) {
  LoopbackServer server(LoopbackServer::Behaviour::greeting_with(std::string("\xff\xfb\x00\xff\xfd\x00", 6)));  // WILL, DO BINARY
  dial(server);
  ASSERT_TRUE(pump_until([&] { return server.received().size() >= 6; }));
  EXPECT_EQ(server.received(), std::string("\xff\xfd\x00\xff\xfb\x00", 6));  // DO, WILL BINARY
  server.clear_received();
  const std::string bytes = all_bytes();
  send(bytes);
  std::string doubled = bytes + IAC;
  ASSERT_TRUE(pump_until([&] { return server.received().size() >= doubled.size(); }));
  EXPECT_EQ(server.received(), doubled);
  server.send(std::string("a\r\0b\xff\xff", 6));
  ASSERT_TRUE(expect(std::string("a\r\0b\xff", 5)));
}

TEST_F(ModemCallTest, RefusedConnectionIsBusy) {
  send("ATDT127.0.0.1:" + std::to_string(refused_port()) + "\r");
  ASSERT_TRUE(expect("\r\nBUSY\r\n"));
  EXPECT_FALSE(modem_.connected());
  send("AT\r");
  EXPECT_TRUE(expect("AT\r\r\nOK\r\n"));
}

TEST_F(ModemCallTest, AnyByteAbortsADial) {
  SilentListener silent;
  send("ATDT127.0.0.1:" + std::to_string(silent.port()) + "\r\n");  // the LF must not abort
  collect();
  EXPECT_EQ(output_.find("NO CARRIER"), std::string::npos);
  // What the redial loop sends to abort: "A" and a CR.
  send("A\r");
  ASSERT_TRUE(expect("\r\nNO CARRIER\r\n"));
  collect();
  EXPECT_EQ(output_, "\r");  // the CR is an empty command line: echoed, nothing else
  send("AT\r");
  EXPECT_TRUE(expect("AT\r\r\nOK\r\n"));
}

TEST_F(ModemCallTest, UnansweredDialGivesUpAfterS7) {
  SilentListener silent;
  send("ATS7=5\r");
  send("ATDT127.0.0.1:" + std::to_string(silent.port()) + "\r");
  advance(4999);
  EXPECT_EQ(output_.find("NO CARRIER"), std::string::npos);
  WaitSet ws;
  modem_.add_wait(ws);
  ASSERT_TRUE(ws.deadline_ms);
  EXPECT_EQ(*ws.deadline_ms, clock_.now_ms() + 1);
  advance(1);
  EXPECT_TRUE(expect("\r\nNO CARRIER\r\n"));  // what redial takes as a failed attempt
}

TEST_F(ModemCallTest, RemoteHangingUpGivesNoCarrierAfterItsData) {
  LoopbackServer server(LoopbackServer::Behaviour::greet_and_close("Goodbye"));
  watch(server);
  send("ATDT127.0.0.1:" + std::to_string(server.port()) + "\r");
  ASSERT_TRUE(expect("CONNECT 2400\r\nGoodbye\r\nNO CARRIER\r\n"));
  EXPECT_FALSE(modem_.connected());
  send("AT\r");
  EXPECT_TRUE(expect("AT\r\r\nOK\r\n"));
}

// Closing the line is a drop of DTR, and so is lowering it with the line open (Alt-N);
// AT&D says what it does to a call.
TEST_F(ModemCallTest, DtrDropDoesWhatAtAndDSays) {
  struct Case {
    const char* what;
    std::string setup;  // command lines before the call
    bool call_kept, on_line;
    std::string after_reopen;  // what the modem says once the line is open again
  };
  const Case cases[] = {
      {"default: hang up", "", false, false, "\r\nNO CARRIER\r\n"},
      {"&D2: hang up", "AT&D2\r", false, false, "\r\nNO CARRIER\r\n"},
      {"&D3 is taken as &D2", "AT&D3\r", false, false, "\r\nNO CARRIER\r\n"},
      {"&D1: command mode, call kept", "AT&D1\r", true, false, "\r\nOK\r\n"},
      {"&D0: nothing changes", "AT&D0\r", true, true, ""},
      {"ATZ restores &D2", "AT&D0\rATZ\r", false, false, "\r\nNO CARRIER\r\n"},
      {"AT&F restores &D2", "AT&D1&F\r", false, false, "\r\nNO CARRIER\r\n"},
      {"numeric results", "ATV0\r", false, false, "3\r"},
  };
  for (bool lowered : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(lowered ? "DTR lowered, line open" : "line closed");
    LoopbackServer server(LoopbackServer::Behaviour::echoing());
    servers_.clear();
    modem_.close();
    modem_.open(spec_8n1());
    send(c.setup);
    watch(server);
    send("ATDT127.0.0.1:" + std::to_string(server.port()) + "\r");
    ASSERT_TRUE(pump_until([&] { return modem_.on_line() && server.has_client(); })) << c.what;
    collect();
    output_.clear();
    if (lowered) {
      ASSERT_TRUE(modem_.control_lines());
      EXPECT_FALSE(modem_.control_lines()->has_rts);
      modem_.set_control_lines({false, true, false});
      EXPECT_FALSE(modem_.control_lines()->dtr);
    } else {
      modem_.close();
    }
    EXPECT_EQ(modem_.connected(), c.call_kept) << c.what;
    if (!c.call_kept) {
      EXPECT_TRUE(pump_until([&] { return server.saw_close(); })) << c.what;
    }
    // Nothing is delivered while the line is closed; the program reads it after reopening.
    // Lowered with the line open, the modem's answer is there at once.
    if (lowered)
      modem_.set_control_lines({true, true, false});
    else
      modem_.open(spec_8n1());
    collect();
    EXPECT_EQ(output_, c.after_reopen) << c.what;
    EXPECT_EQ(modem_.on_line(), c.on_line) << c.what;
    output_.clear();
    if (!c.call_kept) {
      send("AT\r");
      EXPECT_TRUE(expect("AT\r\r\nOK\r\n")) << c.what;
      continue;
    }
    if (!c.on_line) {
      send("ATO\r");
      ASSERT_TRUE(expect("ATO\r\r\nCONNECT 2400\r\n")) << c.what;
    }
    send("still here");
    EXPECT_TRUE(expect("still here")) << c.what;
    EXPECT_FALSE(server.saw_close()) << c.what;
  }
}

TEST_F(ModemCallTest, WithDtrIgnoredWhatArrivesWhileClosedWaitsAndTheNewSpeedHolds) {
  LoopbackServer server(LoopbackServer::Behaviour::echoing());
  send("AT&D0\r");
  dial(server);
  send("before");
  ASSERT_TRUE(expect("before"));
  send("during");  // its echo comes back while the line is closed
  modem_.close();
  ASSERT_TRUE(pump_until([&] { return server.received() == "beforeduring"; }));
  // The program changes the framing (Alt-P) by reopening: the call survives it.
  modem_.open(spec_8n1(115200));
  EXPECT_TRUE(expect("during"));
  EXPECT_TRUE(modem_.on_line());
  // An escape and ATO report the speed the line now has.
  ASSERT_TRUE(escape());
  send("ATO\r");
  EXPECT_TRUE(expect("ATO\r\r\nCONNECT 115200\r\n"));
}

TEST_F(ModemCallTest, DtrDropWhileDialingEndsTheDialSilently) {
  for (const char* setup : {"AT&D1\r", "AT&D2\r"}) {
    SilentListener silent;
    modem_.close();
    modem_.open(spec_8n1());
    send(setup);
    send("ATDT127.0.0.1:" + std::to_string(silent.port()) + "\r");
    collect();
    output_.clear();
    modem_.close();
    modem_.open(spec_8n1());
    advance(60000);  // past S7: no late result from the abandoned dial
    EXPECT_EQ(output_, "") << setup;
    send("AT\r");
    EXPECT_TRUE(expect("AT\r\r\nOK\r\n")) << setup;
  }
}

// CONNECT names the speed the line was opened at, any speed the line takes.
TEST_F(ModemCallTest, ConnectReportsTheLineSpeed) {
  struct Case {
    int speed;
    std::string numeric;  // the ATV0 code
  };
  const Case cases[] = {{300, "1"},     {1200, "5"},   {2400, "10"},  {9600, "12"},    {19200, "16"},
                        {38400, "1"},   {57600, "1"},  {115200, "1"}, {921600, "1"},   {250000, "1"},
                        {3000000, "1"}};
  LoopbackServer server;
  watch(server);
  for (const Case& c : cases) {
    for (bool verbose : {true, false}) {
      modem_.close();
      modem_.open(spec_8n1(c.speed));
      if (!verbose) send("ATV0\r");
      output_.clear();
      send("ATDT127.0.0.1:" + std::to_string(server.port()) + "\r");
      const std::string expected = verbose ? "\r\nCONNECT " + std::to_string(c.speed) + "\r\n" : c.numeric + "\r";
      EXPECT_TRUE(expect(expected)) << c.speed << (verbose ? " verbose" : " numeric");
      ASSERT_TRUE(pump_until([&] { return server.has_client(); }));
    }
  }
}

TEST_F(ModemCallTest, SevenBitLineDropsTheHighBit) {
  OpenSpec s = spec_8n1();
  s.parity = 'E';
  s.data_bits = 7;
  modem_.open(s);
  LoopbackServer server;
  dial(server, "raw:");
  server.send("\xC1\xE2");
  ASSERT_TRUE(expect("Ab"));
  send("\xC1");
  ASSERT_TRUE(pump_until([&] { return server.received() == "A"; }));
  // XMODEM switches the open line to 8 bits: all 8 pass again.
  modem_.set_frame('N', 8);
  server.send("\xC1");
  EXPECT_TRUE(expect("\xC1"));
}

TEST_F(ModemCallTest, DialWhileConnectedIsAnError) {
  LoopbackServer server;
  dial(server);
  ASSERT_TRUE(escape());
  send("ATDT127.0.0.1:1\r");
  EXPECT_TRUE(expect("\r\nERROR\r\n"));
  EXPECT_TRUE(modem_.connected());
}

class ModemPhoneBookTest : public ModemHarness {
 protected:
  ModemPhoneBookTest() : ModemHarness(options()) {}
  static ModemOptions options() {
    ModemOptions o;
    o.phonebook_path = path_;
    return o;
  }
  ~ModemPhoneBookTest() override { std::remove(path_.c_str()); }
  void write_book(const std::string& text) { std::ofstream(path_) << text; }
  static inline std::string path_ = "/tmp/voxline_modem_phonebook_" + std::to_string(::getpid());
};

TEST_F(ModemPhoneBookTest, NumbersDialTheirHosts) {
  LoopbackServer telnet(LoopbackServer::Behaviour::greeting_with(std::string("hi\xff\xff", 4)));
  LoopbackServer raw(LoopbackServer::Behaviour::greeting_with(std::string("hi\xff\xff", 4)));
  watch(telnet);
  watch(raw);
  write_book("# the board\n\n555-1234 = 127.0.0.1:" + std::to_string(telnet.port()) +
             "\nnot a line\n(555) 9876 = raw:127.0.0.1:" + std::to_string(raw.port()) + "\n");
  send("ATDT 555 1234\r");
  ASSERT_TRUE(expect("CONNECT 2400\r\nhi\xff"));
  EXPECT_EQ(output_, "");
  send("ATH0\r");  // on line this is data; the call stays up
  modem_.close();
  modem_.open(spec_8n1());
  send("ATDT5559876\r");
  ASSERT_TRUE(expect("CONNECT 2400\r\nhi\xff\xff"));
  modem_.close();
  modem_.open(spec_8n1());
  send("ATDT5550000\r");
  EXPECT_TRUE(expect("\r\nNO CARRIER\r\n"));
}

class ModemPacingTest : public ModemHarness {
 protected:
  ModemPacingTest() : ModemHarness(options()) { modem_.open(spec_8n1(300)); }
  static ModemOptions options() {
    ModemOptions o;
    o.pace_receive = true;
    return o;
  }
  // Lets virtual time pass in steps of 10 ms, the program reading at every step.
  void run_for(int ms) {
    for (int t = 0; t < ms; t += 10) {
      pump_until([] { return true; });
      advance(10);
    }
  }
};

TEST_F(ModemPacingTest, ReceivedDataComesAtTheLineSpeed) {
  LoopbackServer server;
  watch(server);
  send("ATDT127.0.0.1:" + std::to_string(server.port()) + "\r");
  // 300 baud, 8N1: ten bits a character, thirty characters a second, echo and replies too.
  run_for(100);
  EXPECT_EQ(output_.size(), 3u);
  run_for(2000);
  ASSERT_TRUE(expect("CONNECT 300\r\n"));
  ASSERT_TRUE(pump_until([&] { return server.has_client(); }));
  server.send(std::string(100, 'x'));
  ASSERT_TRUE(pump_until([&] {
    advance(10);
    return !output_.empty();
  }));
  const std::size_t before = output_.size();
  run_for(1000);
  EXPECT_EQ(output_.size() - before, 30u);
  // The program is woken when the next byte is due, not before and not much after.
  WaitSet ws;
  modem_.add_wait(ws);
  ASSERT_TRUE(ws.deadline_ms);
  EXPECT_GT(*ws.deadline_ms, clock_.now_ms());
  EXPECT_LE(*ws.deadline_ms, clock_.now_ms() + 34);
}

}  // namespace
}  // namespace vox::test
