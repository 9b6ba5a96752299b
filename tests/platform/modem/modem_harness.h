#pragma once
// Drives a ModemBackend through its LineBackend interface on a virtual clock, with a real
// poll(2) on its sockets and those of the test's servers. Every wait is bounded in rounds
// and in real time, so a broken modem fails a test instead of hanging it.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/modem/loopback_server.h"
#include "platform/modem/modem_backend.h"
#include "sim/virtual_clock.h"

namespace vox::test {

inline OpenSpec spec_8n1(int speed = 2400) {
  OpenSpec s;
  s.speed = speed;
  s.parity = 'N';
  s.data_bits = 8;
  return s;
}

class ModemHarness : public ::testing::Test {
 protected:
  explicit ModemHarness(ModemOptions options = {}) : modem_(clock_, std::move(options)) {
    modem_.open(spec_8n1());
  }

  void watch(LoopbackServer& s) { servers_.push_back(&s); }

  // Takes everything the modem will deliver now into output_.
  void collect() {
    char buf[4096];
    while (modem_.pending() > 0) {
      std::size_t n = modem_.fetch(buf, sizeof buf);
      if (n == 0) break;
      output_.append(buf, n);
    }
  }

  bool pump_until(const std::function<bool()>& done) {
    using namespace std::chrono;
    const auto give_up = steady_clock::now() + seconds(5);
    for (int round = 0; round < 2000; ++round) {
      for (LoopbackServer* s : servers_) s->service();
      collect();
      if (done()) return true;
      if (steady_clock::now() > give_up) break;
      WaitSet ws;
      modem_.add_wait(ws);
      std::vector<pollfd> fds;
      for (int fd : ws.read_fds) fds.push_back({fd, POLLIN, 0});
      for (int fd : ws.write_fds) fds.push_back({fd, POLLOUT, 0});
      for (LoopbackServer* s : servers_) s->add_fds(fds);
      // Virtual deadlines are the test's to reach with advance(); only sockets are awaited.
      ::poll(fds.data(), fds.size(), 20);
    }
    return done();
  }

  // Waits until the output holds text; on success the output up to and including it is
  // removed, so the next expectation looks at what follows.
  ::testing::AssertionResult expect(const std::string& text) {
    std::size_t at = std::string::npos;
    if (!pump_until([&] { return (at = output_.find(text)) != std::string::npos; }))
      return ::testing::AssertionFailure() << "never saw " << ::testing::PrintToString(text)
                                           << " in " << ::testing::PrintToString(output_);
    output_.erase(0, at + text.size());
    return ::testing::AssertionSuccess();
  }

  // Nothing is left unread on the modem's socket.
  bool modem_has_read_everything() {
    WaitSet ws;
    modem_.add_wait(ws);
    for (int fd : ws.read_fds) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 0) != 0) return false;
    }
    return true;
  }

  void send(const std::string& bytes) { modem_.send(bytes); }
  // Data for the remote while on line; a fixture may also wait for it to arrive.
  virtual void send_on_line(const std::string& bytes) { send(bytes); }
  // The escape with a second of silence either side, and its OK.
  ::testing::AssertionResult escape() {
    advance(1000);
    send_on_line("+++");
    advance(1000);
    return expect("\r\nOK\r\n");
  }
  void advance(int64_t ms) {
    clock_.advance(ms);
    collect();
  }

  // Dials the server and waits for CONNECT and the server's side of the call.
  void dial(LoopbackServer& s, const std::string& prefix = "") {
    watch(s);
    send("ATDT" + prefix + "127.0.0.1:" + std::to_string(s.port()) + "\r");
    ASSERT_TRUE(expect("CONNECT 2400\r\n"));
    ASSERT_TRUE(pump_until([&] { return s.has_client(); }));
  }

  VirtualClock clock_;
  ModemBackend modem_;
  std::string output_;
  std::vector<LoopbackServer*> servers_;
};

}  // namespace vox::test
