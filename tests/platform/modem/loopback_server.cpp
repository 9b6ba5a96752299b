/*
 * Plays the remote end of a call for the modem tests with non-blocking sockets, one client at a
 * time. Outgoing bytes collect in one queue, which flush() drains as far as the kernel accepts;
 * service() accepts, reads and then flushes. Progress depends on the caller: it polls what
 * add_fds() lists and calls service() again, as serve_until() does. Two further helpers provide
 * ports that refuse a connection or leave it unanswered.
 */
#include "platform/modem/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace vox::test {

namespace {

int listen_on_loopback(int backlog, std::uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0)
    throw std::runtime_error("bind/listen");
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  // The bind used port 0, so the kernel picked a free port, and only getsockname reveals which.
  port = ntohs(a.sin_port);
  return fd;
}

}  // namespace

LoopbackServer::LoopbackServer() : LoopbackServer(Behaviour()) {}

LoopbackServer::LoopbackServer(Behaviour b) : behaviour_(std::move(b)) {
  listen_fd_ = listen_on_loopback(4, port_);
}

LoopbackServer::~LoopbackServer() {
  close_client();
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

void LoopbackServer::close_client() {
  if (client_ >= 0) ::close(client_);
  client_ = -1;
  // Bytes left over from this call must not reach the next client.
  unsent_.clear();
}

// With no client the bytes stay queued and go out on the next accepted call, ahead of its
// greeting.
void LoopbackServer::send(const std::string& bytes) {
  unsent_ += bytes;
  flush();
}

void LoopbackServer::flush() {
  for (;;) {
    // A flooding host always has more: one more round is queued whenever the last is out.
    if (unsent_.empty() && !behaviour_.flood.empty()) {
      while (unsent_.size() < 64 * 1024) unsent_ += behaviour_.flood;
    }
    if (client_ < 0 || unsent_.empty()) return;
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE and
    // end the test process.
    ssize_t n = ::send(client_, unsent_.data(), unsent_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) return;
    sent_ += static_cast<std::size_t>(n);
    unsent_.erase(0, static_cast<std::size_t>(n));
  }
}

void LoopbackServer::service() {
  if (client_ < 0) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      client_ = fd;
      ++accepted_;
      // Reset on accept rather than on close, so a test can still inspect a call that has ended.
      received_.clear();
      sent_ = 0;
      saw_close_ = false;
      if (!behaviour_.greeting.empty()) send(behaviour_.greeting);
      if (behaviour_.close_after_greeting) {
        flush();
        close_client();
        return;
      }
    }
  }
  if (client_ < 0) return;
  char buf[8192];
  while (behaviour_.reads) {
    ssize_t n = ::recv(client_, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      received_.append(buf, static_cast<std::size_t>(n));
      if (behaviour_.echo) unsent_.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
    // Both an orderly end (0) and a hard error such as a reset count as the peer closing.
    saw_close_ = true;
    close_client();
    return;
  }
  flush();
}

void LoopbackServer::add_fds(std::vector<pollfd>& fds) const {
  // A client that is never read gets no POLLIN, since its undrained data would make every poll
  // return at once.
  if (client_ < 0 || behaviour_.reads) fds.push_back({client_ >= 0 ? client_ : listen_fd_, POLLIN, 0});
  if (client_ >= 0 && (!unsent_.empty() || !behaviour_.flood.empty())) fds.push_back({client_, POLLOUT, 0});
}

std::uint16_t refused_port() {
  std::uint16_t port = 0;
  int fd = listen_on_loopback(1, port);
  ::close(fd);  // nothing listens there now
  return port;
}

SilentListener::SilentListener() {
  listen_fd_ = listen_on_loopback(0, port_);
  // One connection fills the queue of a backlog-0 listener; later ones get no answer.
  filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port_);
  // The kernel completes this handshake by itself, so the blocking connect returns although nobody
  // accepts.
  if (::connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    throw std::runtime_error("filler connect");
}

SilentListener::~SilentListener() {
  if (filler_ >= 0) ::close(filler_);
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

bool serve_until(LoopbackServer& server, const std::function<bool()>& done) {
  for (int i = 0; i < 250 && !done(); ++i) {
    server.service();
    std::vector<pollfd> fds;
    server.add_fds(fds);
    ::poll(fds.data(), fds.size(), 20);
  }
  // Asked again because the last round may have met the condition.
  return done();
}

}  // namespace vox::test
