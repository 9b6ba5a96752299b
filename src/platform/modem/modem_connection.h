#pragma once
// The connection of a call in progress: the socket, what is still to be written to it,
// and the telnet layer unless the call was dialled raw; or the ssh client running in a
// pty for a call dialled "ssh:".
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/waiter.h"
#include "platform/modem/byte_queue.h"
#include "platform/modem/pty_child.h"
#include "platform/modem/telnet_codec.h"

namespace vox {

class ModemConnection {
 public:
  // Takes ownership of the connected, non-blocking socket fd.
  ModemConnection(int fd, bool telnet);
  // Takes the running child; its pty carries the data, untouched both ways.
  explicit ModemConnection(std::unique_ptr<PtyChild> child);
  ~ModemConnection();
  ModemConnection(const ModemConnection&) = delete;
  ModemConnection& operator=(const ModemConnection&) = delete;

  // Queues bytes from the program for the remote, in telnet form when telnet is on.
  void send(std::string_view data);
  // Breaks are a telnet command; a raw connection has no way to carry one.
  void send_break();
  // Writes what the socket takes now. False once the connection is gone.
  bool flush();
  // Reads at most max bytes of the socket, appending the data they carry to out. Telnet
  // answers are queued for the remote; reading stops before they take what is unsent to
  // more than send_limit, so a host that asks and never reads is held back by TCP. False
  // once the remote has closed or the connection broke (out has all that came before).
  bool receive(ByteQueue& out, std::size_t max, std::size_t send_limit);
  // The name a telnet host is given when it asks for our terminal type.
  void set_terminal_type(std::string_view name) {
    if (telnet_) telnet_->set_terminal_type(name);
  }

  // Readable when a child has exited; -1 for a socket.
  int exit_fd() const { return child_ ? child_->exit_fd() : -1; }
  PtyChild* child() { return child_.get(); }

  bool alive() const { return fd_ >= 0; }
  std::size_t unsent() const { return tx_.size(); }
  int fd() const { return fd_; }
  const std::optional<TelnetCodec>& telnet() const { return telnet_; }

 private:
  void drop();

  int fd_;
  std::unique_ptr<PtyChild> child_;
  std::optional<TelnetCodec> telnet_;
  ByteQueue tx_;
  std::string scratch_;
};

}  // namespace vox
