/*
 * Carries a call's bytes over a socket, with telnet coding if asked for, or over a child's pty.
 * Outgoing data is queued in tx_ and leaves only when flush() runs; receive() decodes what arrives
 * and queues telnet's answers the same way. An fd_ of -1 marks the call as ended, and flush() and
 * receive() then return false.
 */
#include "platform/modem/modem_connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace vox {

namespace {
constexpr std::size_t READ_CHUNK = 16 * 1024;
}

ModemConnection::ModemConnection(int fd, bool telnet) : fd_(fd) {
  if (telnet) telnet_.emplace();
}

// fd_ is declared before child_, so it is read from child before the move empties the pointer.
ModemConnection::ModemConnection(std::unique_ptr<PtyChild> child) : fd_(child->fd()), child_(std::move(child)) {}

ModemConnection::~ModemConnection() { drop(); }

void ModemConnection::drop() {
  if (child_)
    child_->hang_up();  // closes the pty
  else if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
  tx_.clear();
}

void ModemConnection::send(std::string_view data) {
  if (fd_ < 0) return;
  if (!telnet_) {
    tx_.append(data);
    return;
  }
  scratch_.clear();
  telnet_->encode(data, scratch_);
  tx_.append(scratch_);
}

void ModemConnection::send_break() {
  if (fd_ >= 0 && telnet_) tx_.append(TelnetCodec::break_command());
}

bool ModemConnection::flush() {
  while (fd_ >= 0 && !tx_.empty()) {
    std::string_view pending = tx_.view();
    if (child_) {
      auto n = child_->write_some(pending);
      if (!n) break;
      if (*n == 0) return true;
      tx_.consume(*n);
      continue;
    }
    // MSG_NOSIGNAL makes a vanished remote an EPIPE error here instead of a SIGPIPE.
    ssize_t n = ::send(fd_, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      tx_.consume(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    break;  // EPIPE, ECONNRESET and the like: the carrier is gone
  }
  // A full socket or pty has returned above, so bytes still queued here mean the write failed.
  if (fd_ >= 0 && !tx_.empty()) drop();
  return fd_ >= 0;
}

bool ModemConnection::receive(ByteQueue& out, std::size_t max, std::size_t send_limit) {
  char buf[READ_CHUNK];
  std::string data, reply;
  while (child_ && fd_ >= 0 && max > 0) {
    auto n = child_->read_some(buf, max < sizeof buf ? max : sizeof buf);
    if (!n) {
      drop();
      break;
    }
    if (*n == 0) break;
    max -= *n;
    out.append(std::string_view(buf, *n));
  }
  // Answers stay in reply until the loop ends, so they are added to tx_ for the limit.
  while (!child_ && fd_ >= 0 && max > 0 && tx_.size() + reply.size() < send_limit) {
    ssize_t n = ::recv(fd_, buf, max < sizeof buf ? max : sizeof buf, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      drop();
      break;
    }
    // max counts wire bytes before decoding: 20000 allows a read of 16384, then 3616.
    max -= static_cast<std::size_t>(n);
    std::string_view wire(buf, static_cast<std::size_t>(n));
    if (!telnet_) {
      out.append(wire);
      continue;
    }
    data.clear();
    telnet_->decode(wire, data, reply);
    out.append(data);
  }
  if (!reply.empty() && fd_ >= 0) {
    tx_.append(reply);
    flush();
  }
  return fd_ >= 0;
}

}  // namespace vox
