#pragma once
// A TCP server on 127.0.0.1 for the modem tests. It runs in the test's own thread: the
// test's pump loop polls its descriptors beside the modem's and calls service(). It stops
// (closes everything) when it goes out of scope.
#include <poll.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vox::test {

class LoopbackServer {
 public:
  struct Behaviour {
    std::string greeting;  // sent when a call is accepted
    bool echo = false;     // send back every byte received
    bool close_after_greeting = false;
    // Sent again and again, as fast as the connection takes it, until the call ends.
    std::string flood;
    // A host that never reads what it is sent.
    bool reads = true;

    static Behaviour echoing() {
      Behaviour b;
      b.echo = true;
      return b;
    }
    static Behaviour greeting_with(std::string text) {
      Behaviour b;
      b.greeting = std::move(text);
      return b;
    }
    static Behaviour flooding_without_reading(std::string text) {
      Behaviour b;
      b.flood = std::move(text);
      b.reads = false;
      return b;
    }
    static Behaviour greet_and_close(std::string text) {
      Behaviour b = greeting_with(std::move(text));
      b.close_after_greeting = true;
      return b;
    }
  };

  LoopbackServer();
  explicit LoopbackServer(Behaviour b);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  // Accepts, reads, echoes and writes what it can without blocking.
  void service();
  void add_fds(std::vector<pollfd>& fds) const;

  bool has_client() const { return client_ >= 0; }
  int accepted() const { return accepted_; }
  // Everything received from the modem on the current or last call.
  const std::string& received() const { return received_; }
  // Bytes the connection has taken from the server on the current or last call.
  std::size_t sent() const { return sent_; }
  void clear_received() { received_.clear(); }
  // The modem closed the call.
  bool saw_close() const { return saw_close_; }
  void send(const std::string& bytes);
  void close_client();

 private:
  void flush();

  Behaviour behaviour_;
  int listen_fd_ = -1;
  int client_ = -1;
  std::uint16_t port_ = 0;
  int accepted_ = 0;
  std::size_t sent_ = 0;
  std::string received_, unsent_;
  bool saw_close_ = false;
};

// Services the server, awaiting its descriptors, until done or about 5 s have passed.
bool serve_until(LoopbackServer& server, const std::function<bool()>& done);

// A port on 127.0.0.1 with nothing listening: a connection there is refused.
std::uint16_t refused_port();

// A listener that never accepts and whose queue is already full, so a new connection to it
// stays unanswered (the remote that does not pick up).
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  std::uint16_t port() const { return port_; }

 private:
  int listen_fd_ = -1, filler_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace vox::test
