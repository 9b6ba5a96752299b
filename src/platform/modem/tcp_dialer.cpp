/*
 * Turns a dial target into a connected socket through repeated non-blocking service() calls.
 * start() begins the lookup; once that is done, addresses are tried one at a time, with next_
 * marking where to resume and fd_ holding the attempt in progress. outcome_ stays Pending until a
 * connection succeeds, the lookup fails or the addresses run out; after a success release_socket()
 * hands the socket over.
 */
#include "platform/modem/tcp_dialer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace vox {

void TcpDialer::start(const DialTarget& target) {
  cancel();
  refused_ = false;
  next_ = 0;
  outcome_ = Outcome::Pending;
  lookup_.start(target.host, target.port);
}

void TcpDialer::failed_attempt(int err) {
  // One address refusing is enough to call the line busy: the host is there and said no.
  if (err == ECONNREFUSED) refused_ = true;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TcpDialer::try_next_address() {
  const auto& addrs = lookup_.addresses();
  while (next_ < addrs.size()) {
    const SocketAddress& a = addrs[next_++];
    fd_ = ::socket(a.addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
      failed_attempt(errno);
      continue;
    }
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&a.addr), a.len) == 0) {
      outcome_ = Outcome::Connected;
      return;
    }
    // The attempt goes on in the kernel: outcome_ is still Pending, and service() polls fd_ for
    // the result.
    if (errno == EINPROGRESS || errno == EINTR) return;
    failed_attempt(errno);
  }
  // With two addresses, one refusing and one unreachable, the result is Refused in either order.
  outcome_ = refused_ ? Outcome::Refused : Outcome::Failed;
}

TcpDialer::Outcome TcpDialer::service() {
  if (outcome_ != Outcome::Pending) return outcome_;
  if (fd_ < 0) {
    switch (lookup_.service()) {
      case HostLookup::State::Running:
        return outcome_;
      case HostLookup::State::Done:
        try_next_address();
        break;
      default:
        outcome_ = Outcome::Failed;  // no such host
        return outcome_;
    }
  }
  while (outcome_ == Outcome::Pending && fd_ >= 0) {
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, 0) <= 0) return outcome_;  // still connecting
    int err = 0;
    socklen_t len = sizeof err;
    // A failed connect also makes the socket writable; SO_ERROR tells the two apart.
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err == 0) {
      outcome_ = Outcome::Connected;
      break;
    }
    failed_attempt(err);
    try_next_address();
  }
  if (outcome_ == Outcome::Connected) {
    // Typed characters go out as typed, not gathered into larger segments.
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return outcome_;
}

void TcpDialer::add_wait(WaitSet& ws) const {
  if (outcome_ != Outcome::Pending) return;
  if (fd_ >= 0)
    ws.write_fds.push_back(fd_);
  else if (lookup_.fd() >= 0)
    ws.read_fds.push_back(lookup_.fd());
}

int TcpDialer::release_socket() {
  int fd = fd_;
  // Without this the destructor's cancel() would close a socket the caller now owns.
  fd_ = -1;
  outcome_ = Outcome::Failed;
  return fd;
}

void TcpDialer::cancel() {
  lookup_.cancel();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  outcome_ = Outcome::Failed;
}

}  // namespace vox
