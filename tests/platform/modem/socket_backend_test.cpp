// A line that is a socket: the names that make one, bytes both ways over TCP and a Unix
// socket, the connection kept across the program's close and open, a far end that goes
// away and is connected again on the watch's timer, and the bound on what waits to go out.
#include "platform/modem/socket_backend.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/modem/loopback_server.h"
#include "platform/base/errors.h"
#include "sim/virtual_clock.h"

namespace vox::test {
namespace {

// Checks how a device name becomes a SocketTarget or a reason for refusal, then runs SocketBackend
// against real local servers, LoopbackServer for TCP and UnixListener for Unix sockets. The TCP
// server is serviced from the test's own thread, through serve_until or the callback given to
// drain. Reconnecting has a fixed order: a fetch throws the loss, the line is closed,
// watch_for_return gives a watch, and once came_back() is true the next open takes over its
// connection. Those tests use a VirtualClock, so a retry period passes only through advance(),
// while sockets are awaited with real polls.
TEST(SocketTargetTest, NamesThatMakeASocket) {
  struct Case {
    const char* device;
    SocketTarget::Kind kind;
    const char* host_or_path;
    std::uint16_t port;
  };
  const Case good[] = {
      {"tcp://127.0.0.1:7000", SocketTarget::Kind::Tcp, "127.0.0.1", 7000},
      {"TCP://server.example:23", SocketTarget::Kind::Tcp, "server.example", 23},
      {"tcp://[::1]:4001", SocketTarget::Kind::Tcp, "::1", 4001},
      {"unix:/run/vm/console.sock", SocketTarget::Kind::Unix, "/run/vm/console.sock", 0},
      {"unix:relative.sock", SocketTarget::Kind::Unix, "relative.sock", 0},
  };
  for (const Case& c : good) {
    // Starts non-empty to show that a successful parse clears it.
    std::string problem = "unchanged";
    std::optional<SocketTarget> t = parse_socket_target(c.device, &problem);
    ASSERT_TRUE(t) << c.device << ": " << problem;
    EXPECT_EQ(problem, "");
    EXPECT_EQ(t->kind, c.kind) << c.device;
    EXPECT_EQ(c.kind == SocketTarget::Kind::Tcp ? t->host : t->path, c.host_or_path) << c.device;
    EXPECT_EQ(t->port, c.port) << c.device;
    EXPECT_EQ(t->text, c.device);
  }
  // A name with a socket's prefix but a bad rest gives no target and a reason. The last path is
  // 121 bytes long, more than the 108 that sun_path holds on Linux.
  const std::pair<std::string, std::string> bad[] = {
      {"tcp://127.0.0.1", "expected tcp://HOST:PORT"},
      {"tcp://127.0.0.1:0", "expected tcp://HOST:PORT"},
      {"tcp://127.0.0.1:65536", "expected tcp://HOST:PORT"},
      {"tcp://:7000", "expected tcp://HOST:PORT"},
      {"tcp://raw:host:7000", "expected tcp://HOST:PORT"},
      {"tcp://", "expected tcp://HOST:PORT"},
      {"unix:", "a Unix socket needs its path: unix:PATH"},
      {"unix:/" + std::string(120, 'x'), "the path of a Unix socket is too long"},
  };
  for (const auto& [device, why] : bad) {
    std::string problem;
    EXPECT_FALSE(parse_socket_target(device, &problem)) << device;
    EXPECT_EQ(problem, why) << device;
  }
  // Not a socket at all: a device path, the modem; no complaint.
  for (const char* device : {"/dev/ttyUSB0", "modem", "tcp", "unixsock", ""}) {
    // The third outcome, no target and an empty problem, tells a name of another kind from a
    // malformed socket name.
    std::string problem = "unchanged";
    EXPECT_FALSE(parse_socket_target(device, &problem)) << device;
    EXPECT_EQ(problem, "") << device;
    EXPECT_FALSE(names_socket(device)) << device;
  }
}

// A Unix listener in a directory of its own.
class UnixListener {
 public:
  UnixListener() {
    char tmpl[] = "/tmp/vox-sock-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    path_ = dir_ + "/line.sock";
    listen_again();
  }
  ~UnixListener() {
    stop();
    std::filesystem::remove_all(dir_);
  }
  void listen_again() {
    // Non-blocking, so that client() gets -1 instead of hanging when nobody has connected.
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, path_.c_str());
    ::unlink(path_.c_str());
    // bind fails on a path that already exists, and stop() leaves the file there, so the unlink
    // before it is what allows a restart.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0) ADD_FAILURE();
  }
  // The server gone: listener and client closed, the socket file left behind as a server
  // killed hard leaves it.
  void stop() {
    if (client_ >= 0) ::close(client_);
    if (fd_ >= 0) ::close(fd_);
    // The destructor calls stop() again; -1 keeps it from closing descriptor numbers that may have
    // been reused by then.
    client_ = fd_ = -1;
  }
  // A connect to a Unix listener completes from its backlog, so the line's open can succeed before
  // this accepts. The accepted socket does not inherit the listener's non-blocking mode, so the
  // tests' reads on it wait for data.
  int client() {
    if (client_ < 0) client_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    return client_;
  }
  const std::string& path() const { return path_; }

 private:
  std::string dir_, path_;
  int fd_ = -1, client_ = -1;
};

// Returns after want bytes or five real seconds, so the result can be short and callers must
// compare it. An error thrown by fetch passes through to the caller. The short poll lets service
// run again even when the line stays quiet.
std::string drain(SocketBackend& b, std::size_t want, const std::function<void()>& service = [] {}) {
  std::string got;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (got.size() < want && std::chrono::steady_clock::now() < give_up) {
    service();
    char buf[4096];
    got.append(buf, b.fetch(buf, sizeof buf));
    WaitSet ws;
    b.add_wait(ws);
    std::vector<pollfd> fds;
    for (int fd : ws.read_fds) fds.push_back({fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), 20);
  }
  return got;
}

SocketTarget tcp_target(std::uint16_t port) {
  return *parse_socket_target("tcp://127.0.0.1:" + std::to_string(port));
}

TEST(SocketBackendTest, TcpCarriesEveryByteBothWaysAndKeepsTheConnectionAcrossReopen) {
  LoopbackServer server;
  VirtualClock clock;
  SocketBackend b(tcp_target(server.port()), clock);
  b.open(OpenSpec{});
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  b.send(all);
  ASSERT_TRUE(serve_until(server, [&] { return server.received() == all; }));
  server.send(all);
  EXPECT_EQ(drain(b, all.size(), [&] { server.service(); }), all);
  // New line settings close and open the line: the same connection carries on, and
  // framing and break reach nothing.
  b.close();
  EXPECT_FALSE(b.is_open());
  server.send("while closed");
  b.open(OpenSpec{});
  b.set_frame('E', 7);
  b.send_break();
  b.send("after");
  // received() was not cleared, so anything the frame change or the break had put on the stream
  // would show between the two parts.
  ASSERT_TRUE(serve_until(server, [&] { return server.received() == all + "after"; }));
  // The 12 bytes of "while closed" arrived while the line was closed and are delivered after the
  // reopen.
  EXPECT_EQ(drain(b, 12, [&] { server.service(); }), "while closed");
  EXPECT_EQ(server.accepted(), 1);
  EXPECT_TRUE(b.transmitter_empty());
}

TEST(SocketBackendTest, RefusedOpenIsAClearError) {
  VirtualClock clock;
  SocketBackend tcp(tcp_target(refused_port()), clock);
  try {
    tcp.open(OpenSpec{});
    FAIL() << "opened";
  } catch (const DeviceError& e) {
    EXPECT_EQ(e.code(), ERR_DEVICE_UNAVAILABLE);
    EXPECT_NE(e.detail().find("connection refused"), std::string::npos) << e.detail();
  }
  // No file exists at this path, so the system's own error text is expected after the line's name.
  SocketBackend unix_line(*parse_socket_target("unix:/nonexistent/line.sock"), clock);
  try {
    unix_line.open(OpenSpec{});
    FAIL() << "opened";
  } catch (const DeviceError& e) {
    EXPECT_EQ(e.code(), ERR_DEVICE_UNAVAILABLE);
    EXPECT_EQ(e.detail(), "unix:/nonexistent/line.sock: No such file or directory");
  }
  EXPECT_FALSE(tcp.is_open());
}

TEST(SocketBackendTest, LostTcpConnectionDeliversItsLastBytesThenIsTriedAgainOnTheTimer) {
  LoopbackServer server;
  VirtualClock clock;
  SocketBackend b(tcp_target(server.port()), clock);
  b.open(OpenSpec{});
  ASSERT_TRUE(serve_until(server, [&] { return server.has_client(); }));
  server.send("last words");
  server.close_client();
  // Asks for exactly the 10 bytes sent. With 11, drain would fetch once more and the loss would be
  // thrown here, outside the try below.
  EXPECT_EQ(drain(b, 10), "last words");
  char buf[16];
  try {
    b.fetch(buf, sizeof buf);
    FAIL() << "no loss reported";
  } catch (const DeviceError& e) {
    EXPECT_EQ(e.code(), ERR_DEVICE_IO);
  }
  EXPECT_TRUE(b.vanished());
  b.close();
  std::unique_ptr<LineWatch> watch = b.watch_for_return(clock);
  ASSERT_TRUE(watch);
  EXPECT_EQ(watch->waiting_status(),
            " Connecting to tcp://127.0.0.1:" + std::to_string(server.port()) + " again every second  (Alt-X leaves)");
  // Nothing is tried before the timer: the wait has a deadline and no descriptor.
  const int64_t lost_at = clock.now_ms();
  WaitSet ws;
  watch->add_wait(ws);
  EXPECT_EQ(ws.deadline_ms, lost_at + SOCKET_RETRY_MS);
  EXPECT_TRUE(ws.read_fds.empty() && ws.write_fds.empty());
  EXPECT_FALSE(watch->came_back());
  server.service();
  // came_back() was asked before the deadline; the count is still 1 after servicing the server, so
  // it made no early connection.
  EXPECT_EQ(server.accepted(), 1);
  clock.advance(SOCKET_RETRY_MS);
  bool back = false;
  // The connect completes in the background and shows as a writable descriptor, hence the polls
  // for POLLOUT, about five seconds of them at most.
  for (int i = 0; i < 250 && !back; ++i) {
    back = watch->came_back();
    WaitSet w;
    watch->add_wait(w);
    std::vector<pollfd> fds;
    for (int fd : w.write_fds) fds.push_back({fd, POLLOUT, 0});
    ::poll(fds.data(), fds.size(), 20);
  }
  ASSERT_TRUE(back);
  // The connection the watch made is the line's: no second one.
  b.open(OpenSpec{});
  b.send("again");
  ASSERT_TRUE(serve_until(server, [&] { return server.received() == "again"; }));
  // One connection from the first open and one from the watch; a third would mean that open had
  // ignored the watch's.
  EXPECT_EQ(server.accepted(), 2);
}

TEST(SocketBackendTest, UnixSocketServerStoppedAndStartedAgain) {
  UnixListener server;
  VirtualClock clock;
  SocketBackend b(*parse_socket_target("unix:" + server.path()), clock);
  b.open(OpenSpec{});
  b.send("to the vm");
  char buf[32];
  ASSERT_EQ(::read(server.client(), buf, sizeof buf), 9);
  EXPECT_EQ(std::string(buf, 9), "to the vm");
  ASSERT_EQ(::write(server.client(), "from it", 7), 7);
  EXPECT_EQ(drain(b, 7), "from it");
  server.stop();
  // Nothing is left unread, so the first thing drain can meet is the loss.
  EXPECT_THROW(drain(b, 1), DeviceError);
  ASSERT_TRUE(b.vanished());
  b.close();
  std::unique_ptr<LineWatch> watch = b.watch_for_return(clock);
  const int64_t lost_at = clock.now_ms();
  // Refused (the socket file is still there, nobody listens): the next try waits a period.
  clock.advance(SOCKET_RETRY_MS);
  EXPECT_FALSE(watch->came_back());
  WaitSet ws;
  watch->add_wait(ws);
  // The failed try at lost_at + SOCKET_RETRY_MS sets the next deadline one period later.
  EXPECT_EQ(ws.deadline_ms, lost_at + 2 * SOCKET_RETRY_MS);
  server.listen_again();
  // The server listens again, but the virtual clock has not moved, so no new try is due.
  EXPECT_FALSE(watch->came_back());
  clock.advance(SOCKET_RETRY_MS);
  // One call is enough here, without the polling that the TCP test needs, because a Unix connect
  // completes at once.
  ASSERT_TRUE(watch->came_back());
  b.open(OpenSpec{});
  b.send("back");
  // stop() reset client_, so client() accepts the connection the watch made.
  ASSERT_EQ(::read(server.client(), buf, sizeof buf), 4);
}

TEST(SocketBackendTest, WhatTheFarEndDoesNotTakeWaitsInABoundedQueueThenTimesOut) {
  LoopbackServer::Behaviour deaf;
  deaf.reads = false;
  LoopbackServer server(deaf);
  // A real clock, because send must run into its time limit while it waits; nobody could advance a
  // virtual one during the call.
  SystemClock clock;
  constexpr std::size_t limit = 4096;
  SocketBackend b(tcp_target(server.port()), clock, 1000, 200, SOCKET_RETRY_MS, limit);
  b.open(OpenSpec{});
  ASSERT_TRUE(serve_until(server, [&] { return server.has_client(); }));
  // Far more than the kernel's buffers on loopback hold.
  const std::string block(1 << 20, 'x');
  int sent = 0;
  try {
    for (; sent < 64; ++sent) {
      b.send(block);
      // A block is 1 MiB, so a send that returned has handed all but at most 4096 bytes of it to
      // the kernel.
      ASSERT_LE(b.queued(), limit);
    }
    FAIL() << "64 MiB went to a far end that reads nothing";
  } catch (const DeviceError& e) {
    EXPECT_EQ(e.code(), ERR_DEVICE_TIMEOUT);
  }
  // The limit also holds after the send that timed out.
  EXPECT_LE(b.queued(), limit);
  EXPECT_FALSE(b.transmitter_empty());
  // Queued bytes make the wait watch for room.
  WaitSet ws;
  b.add_wait(ws);
  EXPECT_EQ(ws.write_fds.size(), 1u);
}

}  // namespace
}  // namespace vox::test
