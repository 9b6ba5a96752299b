// A remote serial port over telnet's COM-PORT option, against a scripted server on
// loopback: what goes out at open and at each change, the data path both ways with IAC
// doubled and the server's notices kept out of it, its flow control and modem lines.
#include "platform/modem/rfc2217_backend.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <functional>
#include <thread>

#include "platform/base/errors.h"
#include "platform/modem/loopback_server.h"

namespace vox::test {
namespace {

std::string b(std::initializer_list<int> v) {
  std::string s;
  for (int c : v) s.push_back(static_cast<char>(c));
  return s;
}
constexpr int IAC = 255, SB = 250, SE = 240, WILL = 251, DO = 253, DONT = 254, CP = 44;
std::string sub(std::initializer_list<int> body) { return b({IAC, SB, CP}) + b(body) + b({IAC, SE}); }
const std::string OPENING = b({IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 3, IAC, DO, 3, IAC, WILL, CP});
const std::string AGREES = b({IAC, DO, CP, IAC, DO, 0, IAC, WILL, 0});

// The backend's open waits for the server's agreement, so the server is serviced from a
// thread of its own while the first open runs.
struct Remote {
  explicit Remote(std::string greeting, Rfc2217Options options = {})
      : server(LoopbackServer::Behaviour::greeting_with(std::move(greeting))),
        line(*parse_rfc2217_target("rfc2217://127.0.0.1:" + std::to_string(server.port())), clock, options, 2000, 300) {}
  void line_open_with_server(const OpenSpec& spec);
  std::string fetch_all(std::size_t want) {
    std::string got;
    for (int i = 0; i < 250 && got.size() < want; ++i) {
      server.service();
      char buf[512];
      got.append(buf, line.fetch(buf, sizeof buf));
      if (got.size() < want) ::poll(nullptr, 0, 10);
    }
    return got;
  }
  // Reads the line until the server's notices have done what done asks.
  bool until(const std::function<bool(const TelnetCodec::ComPortState&)>& done) {
    for (int i = 0; i < 250 && !done(line.codec().com_port()); ++i) {
      server.service();
      char buf[512];
      line.fetch(buf, sizeof buf);
      ::poll(nullptr, 0, 10);
    }
    return done(line.codec().com_port());
  }
  LoopbackServer server;
  SystemClock clock;
  Rfc2217Backend line;
};

void Remote::line_open_with_server(const OpenSpec& spec) {
  std::thread server_side([&] {
    for (int i = 0; i < 100 && !server.has_client(); ++i) {
      server.service();
      ::poll(nullptr, 0, 10);
    }
  });
  try {
    line.open(spec);
  } catch (...) {
    server_side.join();
    throw;
  }
  server_side.join();
}

// What goes out at the first open with spec_57600_7e1: the requests, then speed, data
// bits, parity (even), stop bits, no flow control, DTR on, RTS on.
const std::string AT_OPEN = OPENING + sub({1, 0, 0, 0xE1, 0}) + sub({2, 7}) + sub({3, 3}) + sub({4, 1}) +
                            sub({5, 1}) + sub({5, 8}) + sub({5, 11});

OpenSpec spec_57600_7e1() {
  OpenSpec s;
  s.speed = 57600;
  s.parity = 'E';
  s.data_bits = 7;
  s.stop_bits = 1;
  s.cts_ms = s.dsr_ms = 0;
  return s;
}

TEST(Rfc2217BackendTest, SetsTheRemotePortAtOpenAndAtEveryChange) {
  Remote r(AGREES);
  r.line_open_with_server(spec_57600_7e1());
  ASSERT_TRUE(serve_until(r.server, [&] { return r.server.received().size() >= AT_OPEN.size(); }));
  EXPECT_EQ(r.server.received(), AT_OPEN);
  r.server.clear_received();
  r.line.set_frame('N', 8);
  r.line.set_control_lines(ControlLines{false, true, true});
  r.line.send_break();
  r.line.purge();
  const std::string changes = sub({2, 8}) + sub({3, 1}) + sub({5, 9}) + sub({5, 11}) + sub({5, 5}) + sub({5, 6}) +
                              sub({12, 3});
  ASSERT_TRUE(serve_until(r.server, [&] { return r.server.received().size() >= changes.size(); }));
  EXPECT_EQ(r.server.received(), changes);
  std::optional<ControlLines> lines = r.line.control_lines();
  ASSERT_TRUE(lines);
  EXPECT_FALSE(lines->dtr);
  EXPECT_TRUE(lines->rts && lines->has_rts);
  // New parameters reopen the line: the same connection, no second negotiation.
  r.server.clear_received();
  r.line.close();
  OpenSpec two = spec_57600_7e1();
  two.speed = 1200;
  two.stop_bits = 2;
  r.line.open(two);
  const std::string reopen = sub({1, 0, 0, 4, 0xB0}) + sub({2, 7}) + sub({3, 3}) + sub({4, 2}) + sub({5, 1}) +
                             sub({5, 8}) + sub({5, 11});
  ASSERT_TRUE(serve_until(r.server, [&] { return r.server.received().size() >= reopen.size(); }));
  EXPECT_EQ(r.server.received(), reopen);
  EXPECT_EQ(r.server.accepted(), 1);
}

TEST(Rfc2217BackendTest, DataBothWaysWithoutTheProtocol) {
  Remote r(AGREES);
  r.line_open_with_server(spec_57600_7e1());
  ASSERT_TRUE(serve_until(r.server, [&] { return r.server.received().size() >= AT_OPEN.size(); }));
  r.server.clear_received();
  r.line.send(std::string("a\xff\r", 3));
  ASSERT_TRUE(serve_until(r.server, [&] { return r.server.received().size() >= 4; }));
  EXPECT_EQ(r.server.received(), std::string("a\xff\xff\r", 4));  // binary: no CR NUL
  r.server.send("one" + sub({107, 0xB0}) + b({IAC, IAC}) + sub({106, 0x60}) + "two");
  EXPECT_EQ(r.fetch_all(7), std::string("one\xfftwo", 7));
  EXPECT_EQ(r.line.codec().com_port().modem_state, 0xB0);
  // The server's last words, then the loss, once, in that order.
  r.server.send("bye" + sub({107, 0x30}));
  r.server.close_client();
  EXPECT_EQ(r.fetch_all(3), "bye");
  char buf[8];
  try {
    while (r.line.fetch(buf, sizeof buf) == 0) ::poll(nullptr, 0, 10);
    FAIL() << "more data after the close";
  } catch (const DeviceError& e) {
    EXPECT_EQ(e.code(), ERR_DEVICE_IO);
  }
  EXPECT_TRUE(r.line.vanished());
  EXPECT_EQ(r.line.fetch(buf, sizeof buf), 0u);
}

TEST(Rfc2217BackendTest, SuspendHoldsWhatIsSentAndTheModemLinesAreWaitedFor) {
  Remote r(AGREES);
  OpenSpec spec = spec_57600_7e1();
  spec.cts_ms = 200;
  r.line_open_with_server(spec);
  ASSERT_TRUE(serve_until(r.server, [&] { return r.server.received().size() >= AT_OPEN.size(); }));
  r.server.clear_received();
  // No notice yet: a port without modem lines holds nothing up.
  r.line.send("x");
  r.server.send(sub({107, 0x20}));  // DSR up, CTS down
  ASSERT_TRUE(r.until([](const auto& c) { return c.notified_modem; }));
  try {
    r.line.send("held");
    FAIL() << "sent without CTS";
  } catch (const DeviceError& e) {
    EXPECT_EQ(e.code(), ERR_DEVICE_TIMEOUT);
  }
  r.server.send(sub({107, 0x30}) + sub({108}));  // CTS up, then the port's flow held
  ASSERT_TRUE(r.until([](const auto& c) { return c.suspended; }));
  EXPECT_THROW(r.line.send("held"), DeviceError);
  r.server.send(sub({109}));
  ASSERT_TRUE(r.until([](const auto& c) { return !c.suspended; }));
  r.line.send("go");
  ASSERT_TRUE(serve_until(r.server, [&] { return r.server.received() == "xgo"; })) << r.server.received();
}

TEST(Rfc2217BackendTest, AServerWithoutTheOptionIsRefusedAtOpen) {
  Remote r(b({IAC, DONT, CP}));
  try {
    r.line_open_with_server(spec_57600_7e1());
    FAIL() << "opened";
  } catch (const DeviceError& e) {
    EXPECT_EQ(e.code(), ERR_DEVICE_UNAVAILABLE);
    EXPECT_NE(e.detail().find("has no COM-PORT option"), std::string::npos) << e.detail();
  }
  EXPECT_FALSE(r.line.is_open());
}

TEST(Rfc2217TargetTest, Names) {
  std::string problem;
  auto t = parse_rfc2217_target("RFC2217://127.0.0.1:4001", &problem);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->host, "127.0.0.1");
  EXPECT_EQ(t->port, 4001);
  EXPECT_EQ(t->text, "RFC2217://127.0.0.1:4001");
  EXPECT_FALSE(parse_rfc2217_target("rfc2217://127.0.0.1", &problem));
  EXPECT_EQ(problem, "expected rfc2217://HOST:PORT");
  EXPECT_FALSE(parse_rfc2217_target("tcp://127.0.0.1:1", &problem));
  EXPECT_EQ(problem, "");
}

}  // namespace
}  // namespace vox::test
