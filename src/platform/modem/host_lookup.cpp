/*
 * Resolves a host name to socket addresses, trying the quickest source first. HostLookup::start
 * drops any earlier lookup, then tries the text as a numeric address, then the hosts file, and
 * only then forks a child that calls getaddrinfo. The child sends its records through a pipe, and
 * the caller repeats service() until the state is no longer Running; at the end of the answer that
 * call reaps the child, unpacks the records and sets the port. finish_child releases both pipe and
 * child, whether at the end of the answer or through cancel().
 */
#include "platform/modem/host_lookup.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <strings.h>

#include "platform/modem/text_lines.h"

namespace vox {

namespace {

// Enough for any real host; the child writes at most this many.
constexpr std::size_t MAX_ADDRESSES = 16;

void set_port(SocketAddress& a, std::uint16_t port) {
  if (a.addr.ss_family == AF_INET)
    reinterpret_cast<sockaddr_in&>(a.addr).sin_port = htons(port);
  else if (a.addr.ss_family == AF_INET6)
    reinterpret_cast<sockaddr_in6&>(a.addr).sin6_port = htons(port);
}

void write_all(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Runs in the child: the answer is a sequence of (length byte, sockaddr bytes).
[[noreturn]] void child_lookup(const std::string& host, int out) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo would list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) == 0) {
    std::size_t n = 0;
    for (addrinfo* ai = res; ai && n < MAX_ADDRESSES; ai = ai->ai_next) {
      if ((ai->ai_family != AF_INET && ai->ai_family != AF_INET6) ||
          ai->ai_addrlen > sizeof(sockaddr_storage))
        continue;
      // On Linux a sockaddr_in record takes 17 bytes and a sockaddr_in6 record 29, so 16 of them
      // are at most 464 bytes and fit in the pipe even before the parent reads.
      unsigned char len = static_cast<unsigned char>(ai->ai_addrlen);
      write_all(out, &len, 1);
      write_all(out, ai->ai_addr, ai->ai_addrlen);
      ++n;
    }
  }
  ::close(out);
  ::_exit(0);
}

// The words of a hosts line are separated by blanks and tabs (any ASCII white space), as
// the C library's own reader takes them.
bool blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view next_word(std::string_view& rest) {
  std::size_t i = 0;
  while (i < rest.size() && blank(rest[i])) ++i;
  std::size_t j = i;
  while (j < rest.size() && !blank(rest[j])) ++j;
  std::string_view word = rest.substr(i, j - i);
  rest.remove_prefix(j);
  return word;
}

}  // namespace

bool parse_numeric_address(const std::string& text, std::uint16_t port, SocketAddress& out) {
  out = SocketAddress{};
  auto& v4 = reinterpret_cast<sockaddr_in&>(out.addr);
  if (::inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    out.len = sizeof(sockaddr_in);
    // set_port goes by the family, so that must be filled in first.
    set_port(out, port);
    return true;
  }
  out = SocketAddress{};
  auto& v6 = reinterpret_cast<sockaddr_in6&>(out.addr);
  if (::inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    out.len = sizeof(sockaddr_in6);
    set_port(out, port);
    return true;
  }
  return false;
}

std::vector<SocketAddress> hosts_file_addresses(const std::string& path, const std::string& name,
                                                std::uint16_t port) {
  std::vector<SocketAddress> found;
  read_text_lines(path, static_cast<std::size_t>(-1), [&](std::string_view line) {
    std::string_view rest = line.substr(0, line.find('#'));
    const std::string_view address = next_word(rest);
    if (address.empty()) return true;
    for (std::string_view alias = next_word(rest); !alias.empty(); alias = next_word(rest)) {
      // alias points into the line and has no terminator, so the lengths are compared before the
      // bytes.
      if (alias.size() != name.size() || ::strncasecmp(alias.data(), name.c_str(), alias.size()) != 0) continue;
      SocketAddress a;
      if (parse_numeric_address(std::string(address), port, a)) found.push_back(a);
      // One match is enough: a line that repeats the name adds its address once.
      break;
    }
    return found.size() < MAX_ADDRESSES;
  });
  return found;
}

void HostLookup::start(const std::string& host, std::uint16_t port) {
  cancel();
  port_ = port;
  addresses_.clear();
  SocketAddress a;
  if (parse_numeric_address(host, port, a)) {
    addresses_.push_back(a);
  } else {
    addresses_ = hosts_file_addresses(hosts_file_, host, port);
    if (addresses_.empty()) {
      start_child(host);
      return;
    }
  }
  state_ = State::Done;
}

void HostLookup::start_child(const std::string& host) {
  int fds[2];
  // The read end sees the end of the answer only when every copy of the write end is closed. The
  // parent therefore closes its own after the fork, and O_CLOEXEC keeps other programs it executes
  // from holding one.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    state_ = State::Failed;
    return;
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    state_ = State::Failed;
    return;
  }
  if (pid == 0) {
    ::close(fds[0]);
    child_lookup(host, fds[1]);
  }
  ::close(fds[1]);
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  child_ = pid;
  pipe_fd_ = fds[0];
  answer_.clear();
  state_ = State::Running;
}

HostLookup::State HostLookup::service() {
  if (state_ != State::Running) return state_;
  char buf[512];
  for (;;) {
    ssize_t n = ::read(pipe_fd_, buf, sizeof buf);
    // On Linux the limit below is 16 * 129 = 2064 bytes; it is tested before the append, so
    // answer_ can reach 2575. Later bytes are read and dropped.
    if (n > 0) {
      // A well-behaved child never writes more than this; a bigger answer is not one.
      if (answer_.size() < MAX_ADDRESSES * (1 + sizeof(sockaddr_storage)))
        answer_.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return state_;
    break;  // end of the answer (or a broken pipe: whatever arrived is all there is)
  }
  finish_child(false);
  std::size_t i = 0;
  while (i < answer_.size()) {
    std::size_t len = static_cast<unsigned char>(answer_[i++]);
    // A record cut short ends the unpacking; the complete ones before it are kept.
    if (len > sizeof(sockaddr_storage) || i + len > answer_.size()) break;
    SocketAddress a;
    std::memcpy(&a.addr, answer_.data() + i, len);
    a.len = static_cast<socklen_t>(len);
    i += len;
    if (a.addr.ss_family != AF_INET && a.addr.ss_family != AF_INET6) continue;
    set_port(a, port_);
    addresses_.push_back(a);
  }
  // The child sends no error code, so a failed lookup shows up as an answer with no addresses.
  state_ = addresses_.empty() ? State::Failed : State::Done;
  return state_;
}

void HostLookup::finish_child(bool killed) {
  if (pipe_fd_ >= 0) ::close(pipe_fd_);
  pipe_fd_ = -1;
  // The test is needed because kill with a pid of -1 would signal every process this one may
  // signal.
  if (child_ > 0) {
    if (killed) ::kill(child_, SIGKILL);
    // The child has closed its end or been killed: it is exiting, so this wait is short.
    while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  child_ = -1;
}

void HostLookup::cancel() {
  if (state_ == State::Running) finish_child(true);
  state_ = State::Idle;
  addresses_.clear();
}

}  // namespace vox
