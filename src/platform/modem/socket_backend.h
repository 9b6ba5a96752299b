#pragma once
// A line that is a stream socket: the raw TCP port of a serial-port server
// (tcp://HOST:PORT) or a Unix socket (unix:PATH: a virtual machine's serial port, a
// hypervisor's console). The bytes of the connection are the line's bytes; there is no
// speed, framing, break or modem line to set, so those requests are taken and change
// nothing.
//
// The connection outlives close(): the program closes and opens its line whenever the
// line's parameters change, and a server that accepts one client would not take it back.
// It really ends when the far end closes it (the line is then lost, as a vanished device)
// and when the backend goes.
//
// Nothing blocks on the far end but open() and a full queue: what the socket does not take
// at once waits in a queue of up to SOCKET_SEND_QUEUE bytes, which the wait drains; a send
// that would pass that waits for room, at most the drain timeout.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/clock.h"
#include "platform/modem/byte_queue.h"
#include "platform/modem/dial_target.h"
#include "platform/serial/line_backend.h"

namespace vox {

inline constexpr std::size_t SOCKET_SEND_QUEUE = 64 * 1024;
inline constexpr int64_t SOCKET_CONNECT_TIMEOUT_MS = 10000;
inline constexpr int64_t SOCKET_SEND_TIMEOUT_MS = 10000;
// Between two tries to connect again after the far end went away.
inline constexpr int64_t SOCKET_RETRY_MS = 1000;

struct SocketTarget {
  enum class Kind { Tcp, Unix } kind = Kind::Tcp;
  std::string host;        // Tcp
  std::uint16_t port = 0;  // Tcp
  std::string path;        // Unix
  std::string text;        // as the user wrote it, for messages
  bool operator==(const SocketTarget&) const = default;
};

// A device name that names a socket: "tcp://" or "unix:" in front (either case).
bool names_socket(std::string_view device);
// The socket a device name names; nullopt, with the reason in *problem, when it names one
// badly (no port, an empty path, a path too long for a Unix socket). Not a socket name at
// all: nullopt with *problem empty.
std::optional<SocketTarget> parse_socket_target(std::string_view device, std::string* problem = nullptr);

class SocketBackend final : public LineBackend {
 public:
  SocketBackend(SocketTarget target, Clock& clock, int64_t connect_timeout_ms = SOCKET_CONNECT_TIMEOUT_MS,
                int64_t send_timeout_ms = SOCKET_SEND_TIMEOUT_MS, int64_t retry_ms = SOCKET_RETRY_MS,
                std::size_t queue_limit = SOCKET_SEND_QUEUE);
  ~SocketBackend() override;
  SocketBackend(const SocketBackend&) = delete;
  SocketBackend& operator=(const SocketBackend&) = delete;

  // Connects, unless the connection is still there from before or a watch made one: 68
  // when the far end refuses or cannot be reached within the connect timeout.
  void open(const OpenSpec& spec) override;
  void close() override;
  bool is_open() const override { return open_; }
  std::size_t pending() override;
  std::size_t fetch(char* buf, std::size_t max) override;
  void send(std::string_view bytes) override;
  void send_break() override {}
  void set_frame(char /*parity*/, int /*data_bits*/) override {}
  bool transmitter_empty() override;
  bool vanished() const override { return lost_; }
  std::string device_name() const override { return target_.text; }
  std::unique_ptr<LineWatch> watch_for_return(Clock& clock) override;
  void add_wait(WaitSet& ws) override;

  // Ends the connection and closes: the next open connects afresh.
  void disconnect() {
    drop_connection();
    open_ = false;
    lost_ = false;
  }
  // For a watch: a connection it made, kept for the next open().
  void adopt(int fd);
  const SocketTarget& target() const { return target_; }
  int64_t retry_ms() const { return retry_ms_; }
  // True once after each connection made (by open or a watch): a protocol on top starts
  // afresh on it.
  bool take_new_connection() {
    const bool fresh = fresh_;
    fresh_ = false;
    return fresh;
  }
  // The connected socket while open, for a protocol on top to await it; -1 otherwise.
  int fd() const { return open_ && !lost_ ? fd_ : -1; }
  // Bytes waiting in the program's queue for the socket.
  std::size_t queued() const { return queue_.size(); }

 private:
  [[noreturn]] void lose_line(const std::string& why);
  void require_open() const;
  // Writes what the socket takes of the queue now; throws on a lost connection.
  void flush();
  void drop_connection();

  SocketTarget target_;
  Clock& clock_;
  int64_t connect_timeout_ms_, send_timeout_ms_, retry_ms_;
  std::size_t queue_limit_;
  int fd_ = -1;
  bool open_ = false;
  bool lost_ = false;
  bool fresh_ = false;
  ByteQueue queue_;
};

// A connected nonblocking Unix socket, or -1 with errno.
int start_unix_connect(const std::string& path);

}  // namespace vox
