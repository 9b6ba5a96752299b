/*
 * Carries a serial line's bytes over a TCP or Unix stream socket that can stay connected while the
 * line is closed. Outgoing bytes join queue_ and leave through flush(), which never blocks and is
 * also run by pending(), fetch() and transmitter_empty(), so a program that only reads still moves
 * its output. A connection found dead goes through lose_line(), which drops socket and queue and
 * throws; until the line is closed and opened again, lost_ keeps the other calls off the socket.
 * SocketWatch then makes the new connection and hands it over with adopt(), for the next open() to
 * use.
 */
#include "platform/modem/socket_backend.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/base/errors.h"
#include "platform/modem/tcp_dialer.h"

namespace vox {

namespace {

constexpr std::string_view TCP_SCHEME = "tcp://";
constexpr std::string_view UNIX_SCHEME = "unix:";

// The prefix is compared as it stands, so it must be given in lower case.
bool starts_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// These errors mean the connection itself is dead and lead to lose_line(). Other errors are thrown
// without dropping the socket.
bool connection_gone(int err) { return err == ECONNRESET || err == EPIPE || err == ENOTCONN || err == ETIMEDOUT; }

// Waits for one connection attempt to settle: the socket, or -1 with the reason.
int connect_now(const SocketTarget& t, Clock& clock, int64_t timeout_ms, std::string& why) {
  const int64_t deadline = clock.now_ms() + timeout_ms;
  // A Unix connect succeeds or fails in the call itself, so the timeout plays no part. The
  // descriptor returned belongs to the caller on either path.
  if (t.kind == SocketTarget::Kind::Unix) {
    int fd = start_unix_connect(t.path);
    if (fd < 0) why = std::strerror(errno);
    return fd;
  }
  DialTarget dial{t.host, t.port, true};
  TcpDialer dialer;
  dialer.start(dial);
  for (;;) {
    switch (dialer.service()) {
      case TcpDialer::Outcome::Connected:
        return dialer.release_socket();
      case TcpDialer::Outcome::Refused:
        why = "connection refused";
        return -1;
      case TcpDialer::Outcome::Failed:
        why = "cannot connect";
        return -1;
      case TcpDialer::Outcome::Pending:
        break;
    }
    const int64_t left = deadline - clock.now_ms();
    if (left <= 0) {
      why = "no answer";
      return -1;
    }
    // The wait set is rebuilt on every pass, since what the dialer waits for can change between
    // calls to service(). The result of poll is not looked at: the next pass asks the dialer again
    // and then checks the deadline.
    WaitSet ws;
    dialer.add_wait(ws);
    std::vector<pollfd> fds;
    for (int fd : ws.read_fds) fds.push_back({fd, POLLIN, 0});
    for (int fd : ws.write_fds) fds.push_back({fd, POLLOUT, 0});
    ::poll(fds.data(), fds.size(), static_cast<int>(left));
  }
}

// Waits for a lost connection to be there again: a try to connect every retry_ms, each
// awaited on its socket, never spinning; the connection made goes to the backend.
class SocketWatch final : public LineWatch {
 public:
  // The first try comes one retry interval after the watch is made, not at once.
  SocketWatch(SocketBackend& backend, Clock& clock)
      : backend_(backend), clock_(clock), next_try_ms_(clock.now_ms() + backend.retry_ms()) {}
  ~SocketWatch() override {
    if (unix_fd_ >= 0) ::close(unix_fd_);
  }

  void add_wait(WaitSet& ws) override {
    if (trying_) {
      dialer_.add_wait(ws);
      // Wakes the waiter when the attempt has run out of time, even if its socket stays silent;
      // came_back() then gives it up.
      ws.add_deadline(last_start_ms_ + SOCKET_CONNECT_TIMEOUT_MS);
    } else {
      ws.add_deadline(next_try_ms_);
    }
  }

  // Meant to be called again after each wait: it starts a try when one is due, checks on a running
  // one without blocking, and returns true once a socket has been handed to the backend. A Unix
  // try starts and settles within the same call, so only a TCP try stays open between calls.
  bool came_back() override {
    if (!trying_) {
      if (clock_.now_ms() < next_try_ms_) return false;
      start();
    }
    int fd = -1;
    if (backend_.target().kind == SocketTarget::Kind::Unix) {
      fd = settle_unix();
    } else {
      switch (dialer_.service()) {
        case TcpDialer::Outcome::Pending:
          // A host that never answers is given up like one that refuses, and tried again.
          if (clock_.now_ms() - last_start_ms_ < SOCKET_CONNECT_TIMEOUT_MS) return false;
          dialer_.cancel();
          break;
        case TcpDialer::Outcome::Connected:
          fd = dialer_.release_socket();
          break;
        default:
          break;
      }
    }
    trying_ = false;
    // Counted from the start of the try, not its end. With an interval of 1000 ms, a try begun at
    // 5000 and refused at 5200 is repeated at 6000, while one that failed at 7500 is repeated at
    // the next call.
    next_try_ms_ = last_start_ms_ + backend_.retry_ms();
    if (fd < 0) return false;
    // The backend owns the socket from here on.
    backend_.adopt(fd);
    return true;
  }

  std::string waiting_status() const override {
    return " Connecting to " + backend_.target().text.substr(0, 50) + " again every second  (Alt-X leaves)";
  }

 private:
  void start() {
    trying_ = true;
    last_start_ms_ = clock_.now_ms();
    const SocketTarget& t = backend_.target();
    if (t.kind == SocketTarget::Kind::Unix) {
      unix_fd_ = start_unix_connect(t.path);
    } else {
      dialer_.start(DialTarget{t.host, t.port, true});
    }
  }

  int settle_unix() {
    const int fd = unix_fd_;
    // Forgetting the descriptor passes ownership on; otherwise the destructor would close a socket
    // the backend is using.
    unix_fd_ = -1;
    return fd;
  }

  SocketBackend& backend_;
  Clock& clock_;
  TcpDialer dialer_;
  int unix_fd_ = -1;
  bool trying_ = false;
  int64_t next_try_ms_;
  int64_t last_start_ms_ = 0;
};

}  // namespace

bool names_socket(std::string_view device) {
  return starts_nocase(device, TCP_SCHEME) || starts_nocase(device, UNIX_SCHEME);
}

// An empty problem along with nullopt means the name has neither scheme; a filled one means the
// scheme matched but the rest is wrong.
std::optional<SocketTarget> parse_socket_target(std::string_view device, std::string* problem) {
  auto bad = [&](std::string why) -> std::optional<SocketTarget> {
    if (problem) *problem = std::move(why);
    return std::nullopt;
  };
  if (problem) problem->clear();
  SocketTarget t;
  t.text = std::string(device);
  if (starts_nocase(device, UNIX_SCHEME)) {
    t.kind = SocketTarget::Kind::Unix;
    t.path = std::string(device.substr(UNIX_SCHEME.size()));
    if (t.path.empty()) return bad("a Unix socket needs its path: unix:PATH");
    // A path exactly as long as the field is refused too, because its closing zero needs a byte.
    if (t.path.size() >= sizeof(sockaddr_un::sun_path)) return bad("the path of a Unix socket is too long");
    return t;
  }
  if (!starts_nocase(device, TCP_SCHEME)) return bad("");
  const std::string_view rest = device.substr(TCP_SCHEME.size());
  std::optional<DialTarget> d = parse_host_port(rest);
  // The port is the whole point of a serial-port server's address: no default for it.
  const std::size_t colon = rest.rfind(':');
  // The text after the last colon must equal the port written back as a number, which catches both
  // a port filled in by default and odd spellings: "080" differs from "80" and is refused.
  if (!d || d->raw || colon == std::string_view::npos || rest.substr(colon + 1) != std::to_string(d->port))
    return bad("expected tcp://HOST:PORT");
  t.host = d->host;
  t.port = d->port;
  return t;
}

int start_unix_connect(const std::string& path) {
  // Zeroed first, so the copied path ends in a zero without one being added.
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (path.size() >= sizeof a.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(a.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A Unix connect answers at once; EAGAIN (the listener's queue is full) is a refusal
  // like any other, tried again later.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return fd;
  // close() may overwrite errno, and callers read it for the reason of the failure.
  const int err = errno;
  ::close(fd);
  errno = err;
  return -1;
}

// Makes no connection; that waits for open() or adopt().
SocketBackend::SocketBackend(SocketTarget target, Clock& clock, int64_t connect_timeout_ms, int64_t send_timeout_ms,
                             int64_t retry_ms, std::size_t queue_limit)
    : target_(std::move(target)),
      clock_(clock),
      connect_timeout_ms_(connect_timeout_ms),
      send_timeout_ms_(send_timeout_ms),
      retry_ms_(retry_ms),
      queue_limit_(queue_limit) {}

SocketBackend::~SocketBackend() { drop_connection(); }

// Whatever is still queued is discarded with the socket, so bytes meant for one connection never
// reach the next.
void SocketBackend::drop_connection() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  queue_.clear();
}

// Leaves lost_ alone, so a lost line has to be closed before a watch hands over its new socket:
// close() with lost_ set would drop that socket.
void SocketBackend::adopt(int fd) {
  drop_connection();
  fd_ = fd;
  fresh_ = true;
}

void SocketBackend::open(const OpenSpec& /*spec*/) {
  if (open_) throw DeviceError(ERR_FILE_ALREADY_OPEN, target_.text + " is already open");
  // A socket kept by close() or supplied by a watch is used as it is. fresh_ is set only where a
  // connection is new, telling the layer above when to negotiate again.
  if (fd_ < 0) {
    std::string why;
    const int fd = connect_now(target_, clock_, connect_timeout_ms_, why);
    if (fd < 0) throw DeviceError(ERR_DEVICE_UNAVAILABLE, target_.text + ": " + why);
    fd_ = fd;
    fresh_ = true;
  }
  open_ = true;
  lost_ = false;
}

void SocketBackend::close() {
  // Kept for the next open: closing is how the program changes the line's parameters.
  // A connection that was lost is of no further use.
  if (lost_) drop_connection();
  // The queue stays with a kept connection. pending() and fetch() do not flush while the line is
  // closed, so leftover bytes go out after the next open.
  open_ = false;
  lost_ = false;
}

// Never returns normally, and callers rely on that. The state is updated before the throw, so a
// handler already finds the line lost.
void SocketBackend::lose_line(const std::string& why) {
  lost_ = true;
  drop_connection();
  throw DeviceError(ERR_DEVICE_IO, target_.text + ": " + why);
}

void SocketBackend::require_open() const {
  if (!open_) throw DeviceError(ERR_BAD_FILE_NUMBER, target_.text + " is not open");
}

void SocketBackend::flush() {
  while (!queue_.empty()) {
    const std::string_view v = queue_.view();
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE that could
    // end the program.
    ssize_t n = ::send(fd_, v.data(), v.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      queue_.consume(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0 && connection_gone(errno)) lose_line("connection lost");
    throw_errno(errno, ErrnoContext::Socket, target_.text + ": send failed");
  }
}

// A connection the far end has closed can also show 0 here; it is the read in fetch() that notices
// the close.
std::size_t SocketBackend::pending() {
  if (!open_ || lost_) return 0;
  flush();
  int n = 0;
  if (ioctl(fd_, FIONREAD, &n) != 0) return 0;
  return static_cast<std::size_t>(n);
}

std::size_t SocketBackend::fetch(char* buf, std::size_t max) {
  if (!open_ || lost_ || max == 0) return 0;
  flush();
  std::size_t done = 0;
  // A socket read may come back short while more is queued: read on until it is empty.
  while (done < max) {
    ssize_t n = ::recv(fd_, buf + done, max - done, MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) {
      // The bytes before the close are the remote's last words: they are read first.
      if (done > 0) return done;
      lose_line("connection closed by the far end");
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return done;
    // An error behind bytes already read does not take them along: they are returned now and the
    // next call reads again.
    if (done > 0) return done;
    if (connection_gone(errno)) lose_line("connection lost");
    throw_errno(errno, ErrnoContext::Socket, target_.text + ": receive failed");
  }
  return done;
}

// Returns once every byte is queued, not once it is sent. With a limit of 1000 and 900 queued, a
// write of 250 adds 100 and keeps 150 until flush() makes room. If it times out, the part already
// queued stays queued.
void SocketBackend::send(std::string_view bytes) {
  require_open();
  if (lost_) throw DeviceError(ERR_DEVICE_IO, target_.text + ": connection lost");
  // Behind what is queued, in order; what the socket does not take waits in the queue.
  int64_t last_progress = clock_.now_ms();
  while (!bytes.empty()) {
    const std::size_t before = queue_.size();
    flush();
    // Any progress renews the timeout, so a slow far end is tolerated and only a stalled one
    // fails. With 5000 ms allowed and the last progress at 2000, the limit is 7000; a few bytes
    // taken at 6500 move it to 11500.
    if (queue_.size() < before) last_progress = clock_.now_ms();
    const std::size_t room = queue_.size() < queue_limit_ ? queue_limit_ - queue_.size() : 0;
    if (room > 0) {
      const std::size_t take = std::min(room, bytes.size());
      queue_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      continue;
    }
    const int64_t left = last_progress + send_timeout_ms_ - clock_.now_ms();
    if (left <= 0) throw DeviceError(ERR_DEVICE_TIMEOUT, target_.text + ": the far end does not take what is sent");
    pollfd p{fd_, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(left));
  }
  flush();
}

bool SocketBackend::transmitter_empty() {
  require_open();
  // A lost line has nothing left to send, so a caller waiting for the output to drain is let go.
  if (lost_) return true;
  flush();
  int queued = 0;
  if (!queue_.empty()) return false;
  // Out of the host once sent: the far end's acknowledgement is not the line's business.
  return !(ioctl(fd_, SIOCOUTQNSD, &queued) == 0 && queued > 0);
}

std::unique_ptr<LineWatch> SocketBackend::watch_for_return(Clock& clock) {
  return std::make_unique<SocketWatch>(*this, clock);
}

void SocketBackend::add_wait(WaitSet& ws) {
  if (!open_ || lost_ || fd_ < 0) return;
  ws.read_fds.push_back(fd_);
  // Asked for only while something is queued: an idle socket is nearly always writable and would
  // wake the waiter without end.
  if (!queue_.empty()) ws.write_fds.push_back(fd_);
}

}  // namespace vox
