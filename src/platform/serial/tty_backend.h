#pragma once
// A serial port behind a termios tty: a real port, a USB adapter or a pty. The device is
// locked against other programs while open. A device that goes away (the other end of a pty
// closed, an adapter pulled) is reported once as a line error; after that the line stays
// quiet until it is closed, so the program neither spins on the dead descriptor nor repeats
// the error for ever. Such a device is vanished() until it is closed: the caller may wait for
// it to come back (DeviceWatch) and open it again.
//
// Locks: flock (what serial programs agree on), TIOCEXCL (keeps out those that do not lock)
// and a UUCP lock file (what older programs look for).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <termios.h>

#include "platform/base/clock.h"
#include "platform/serial/line_backend.h"
#include "platform/serial/tty_frame.h"
#include "platform/serial/uucp_lock.h"

namespace vox {

// How long a write may make no progress before it is a device timeout.
inline constexpr int DEFAULT_DRAIN_TIMEOUT_MS = 10000;

class TtyBackend final : public LineBackend {
 public:
  // lock_dirs: where UUCP lock files are looked for and made (none: no lock files).
  explicit TtyBackend(std::string path, TtyLineOptions options = {},
                      int drain_timeout_ms = DEFAULT_DRAIN_TIMEOUT_MS,
                      std::vector<std::string> lock_dirs = default_lock_dirs());
  ~TtyBackend() override;
  TtyBackend(const TtyBackend&) = delete;
  TtyBackend& operator=(const TtyBackend&) = delete;

  const std::string& path() const { return path_; }
  // The device went away while open; cleared by close.
  bool hung_up() const { return hung_up_; }
  bool vanished() const override { return hung_up_; }
  std::string device_name() const override { return path_; }
  std::unique_ptr<LineWatch> watch_for_return(Clock& clock) override;
  // The UUCP lock file held while open; empty when none could be made.
  const std::string& lock_file() const { return lock_.path(); }

  // 4 data bits: refused with 64 (the smallest character a tty sends is 5 bits); so is a
  // speed the device does not report back after setting it.
  void open(const OpenSpec& spec) override;
  void close() override;
  bool is_open() const override { return fd_ >= 0; }
  std::size_t pending() override;
  std::size_t fetch(char* buf, std::size_t max) override;
  void send(std::string_view bytes) override;
  void send_break() override;
  void set_frame(char parity, int data_bits) override;
  bool transmitter_empty() override;
  std::optional<ControlLines> control_lines() override;
  void set_control_lines(const ControlLines& lines) override;
  void add_wait(WaitSet& ws) override;

 private:
  [[noreturn]] void lose_line();
  [[noreturn]] void fail(int err, const char* what);
  void require_open() const;
  // Sets the line and checks what the device took: 64 for a speed or format it ignored.
  void apply(int fd, const termios& asked, int speed, bool drain);
  // RS-485 on as the options ask, keeping what the driver had for close: 68 with "PATH has
  // no RS-485 mode" where the driver has none.
  void enable_rs485(int fd);
  void check_overrun();
  std::size_t read_some(char* buf, std::size_t max);
  std::optional<unsigned> modem_lines() const;
  std::optional<uint64_t> overrun_count() const;

  std::string path_;
  TtyLineOptions options_;
  int drain_timeout_ms_;
  std::vector<std::string> lock_dirs_;
  UucpLock lock_;
  int fd_ = -1;
  OpenSpec spec_;
  bool hung_up_ = false;
  bool has_uart_ = false;      // modem lines answer: a real port, not a pty; decided at open
  std::string marked_;         // with PE: received bytes not decoded yet
  bool bad_byte_next_ = false; // with PE: a bad byte follows what was delivered
  std::optional<uint64_t> overruns_;  // the driver's count at the last look; none on a pty
  std::optional<serial_rs485> rs485_before_;  // what the driver had before RS-485 was set
  SystemClock clock_;
};

}  // namespace vox
