#include "platform/serial/tty_backend.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/base/errors.h"
#include "platform/serial/device_watch.h"
#include "platform/serial/modem_wait.h"
#include "platform/serial/parity_marks.h"
#include "platform/serial/tty_frame.h"
#include "platform/serial/tty_speed.h"

namespace vox {

namespace {

bool device_gone(int err) { return err == EIO || err == ENXIO || err == ENODEV; }

// Gives up the descriptor and everything open() took with it.
void release(int fd, bool exclusive) {
  if (exclusive) ioctl(fd, TIOCNXCL);
  flock(fd, LOCK_UN);
  ::close(fd);
}

// Closes the descriptor unless open() gets to the end.
struct OpenGuard {
  int fd;
  bool exclusive = false;
  ~OpenGuard() {
    if (fd >= 0) release(fd, exclusive);
  }
};

void set_modem_bits(int fd, int bits, bool on) {
  // A pty has no modem lines: there is nothing to raise, and nothing wrong.
  ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits);
}

}  // namespace

TtyBackend::TtyBackend(std::string path, TtyLineOptions options, int drain_timeout_ms,
                       std::vector<std::string> lock_dirs)
    : path_(std::move(path)),
      options_(options),
      drain_timeout_ms_(drain_timeout_ms),
      lock_dirs_(std::move(lock_dirs)) {}

TtyBackend::~TtyBackend() { close(); }

void TtyBackend::fail(int err, const char* what) { throw_errno(err, ErrnoContext::Tty, path_ + ": " + what); }

void TtyBackend::lose_line() {
  hung_up_ = true;
  marked_.clear();
  bad_byte_next_ = false;
  throw DeviceError(ERR_DEVICE_IO, path_ + ": line lost");
}

void TtyBackend::require_open() const {
  if (fd_ < 0) throw DeviceError(ERR_BAD_FILE_NUMBER, path_ + " is not open");
}

void TtyBackend::open(const OpenSpec& spec) {
  if (fd_ >= 0) throw DeviceError(ERR_FILE_ALREADY_OPEN, path_ + " is already open");
  if (spec.data_bits < 5) {
    throw DeviceError(ERR_BAD_FILE_NAME, path_ + ": characters of fewer than 5 bits are not supported");
  }
  const std::string in_use = path_ + " is in use by another program";
  OpenGuard guard{::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)};
  if (guard.fd < 0) {
    if (errno == EBUSY) throw DeviceError(ERR_DEVICE_UNAVAILABLE, in_use);
    fail(errno, "cannot open");
  }
  if (!isatty(guard.fd)) throw DeviceError(ERR_DEVICE_UNAVAILABLE, path_ + " is not a serial device");
  // Serial programs agree on flock; TIOCEXCL also keeps out those that do not lock.
  if (flock(guard.fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    throw DeviceError(ERR_DEVICE_UNAVAILABLE, in_use);
  }
  guard.exclusive = ioctl(guard.fd, TIOCEXCL) == 0;
  // Without a lock directory the port is still usable; the other locks keep their word.
  if (lock_.acquire(lock_dirs_, path_) == UucpLock::Result::InUse) {
    throw DeviceError(ERR_DEVICE_UNAVAILABLE, in_use);
  }

  try {
    termios current{};
    if (tcgetattr(guard.fd, &current) != 0) fail(errno, "cannot read the line settings");
    // Decided once: a device without modem lines (a pty) is never asked for them again.
    int lines = 0;
    has_uart_ = ioctl(guard.fd, TIOCMGET, &lines) == 0;
    termios t = line_termios(current, spec, options_.rts_cts_flow);
    if (options_.keep_lines_on_close) t.c_cflag &= ~HUPCL;  // the driver's own drop at the last close
    apply(guard.fd, t, spec.speed, false);
    if (options_.rs485) enable_rs485(guard.fd);
    set_modem_bits(guard.fd, TIOCM_DTR, options_.dtr_on);
    set_modem_bits(guard.fd, TIOCM_RTS, spec.raise_rts && options_.rts_on);
  } catch (...) {
    lock_.release();
    throw;
  }

  fd_ = guard.fd;
  guard.fd = -1;
  spec_ = spec;
  hung_up_ = false;
  marked_.clear();
  bad_byte_next_ = false;
  overruns_ = overrun_count();
}

void TtyBackend::apply(int fd, const termios& asked, int speed, bool drain) {
  // tcsetattr succeeds when any part was taken, and fails with EINVAL when the device only
  // ignored the character format (as a pty always does): look at what it really does.
  if (tcsetattr(fd, drain ? TCSADRAIN : TCSANOW, &asked) != 0 && errno != EINVAL) fail(errno, "cannot set the line");
  const std::string refused = path_ + ": the device cannot run at " + std::to_string(speed) + " bits per second";
  if (termios_speed(speed) == B0) {
    // A speed without a constant goes by number; the device answers with the rate it took.
    int err = set_any_speed(fd, speed, drain);
    if (err == EINVAL) throw DeviceError(ERR_BAD_FILE_NAME, refused);
    if (err != 0) fail(err, "cannot set the line speed");
    std::optional<LineSpeeds> got = device_speeds(fd);
    if (!got) fail(errno, "cannot read the line speed");
    if (!speed_matches(speed, got->output) || !speed_matches(speed, got->input)) {
      throw DeviceError(ERR_BAD_FILE_NAME, refused);
    }
  }
  termios got{};
  if (tcgetattr(fd, &got) != 0) fail(errno, "cannot read the line settings");
  if (termios_speed(speed) != B0 && !same_speed(asked, got)) throw DeviceError(ERR_BAD_FILE_NAME, refused);
  // Without a UART there is no character format to get wrong.
  if (has_uart_ && !same_frame(asked, got)) {
    throw DeviceError(ERR_BAD_FILE_NAME, path_ + ": the device cannot do this parity and character size");
  }
}

void TtyBackend::enable_rs485(int fd) {
  serial_rs485 before{};
  const std::string none = path_ + " has no RS-485 mode";
  if (ioctl(fd, TIOCGRS485, &before) != 0) {
    if (no_rs485_mode(errno)) throw DeviceError(ERR_DEVICE_UNAVAILABLE, none);
    fail(errno, "cannot read the RS-485 settings");
  }
  serial_rs485 want = rs485_request(before, *options_.rs485);
  if (ioctl(fd, TIOCSRS485, &want) != 0) {
    if (no_rs485_mode(errno)) throw DeviceError(ERR_DEVICE_UNAVAILABLE, none);
    fail(errno, "cannot set the RS-485 mode");
  }
  // Some drivers take RS-485 on but not every flag of it: without RTS switching there is
  // no half duplex to speak of.
  serial_rs485 got{};
  if (ioctl(fd, TIOCGRS485, &got) == 0 && !(got.flags & SER_RS485_ENABLED)) {
    ioctl(fd, TIOCSRS485, &before);
    throw DeviceError(ERR_DEVICE_UNAVAILABLE, none);
  }
  rs485_before_ = before;
}

std::unique_ptr<LineWatch> TtyBackend::watch_for_return(Clock& clock) {
  return std::make_unique<DeviceWatch>(path_, clock);
}

void TtyBackend::close() {
  if (fd_ < 0) return;
  // HUPCL drops DTR on the last close too; this also covers a descriptor someone else holds.
  if (!hung_up_ && !options_.keep_lines_on_close) set_modem_bits(fd_, TIOCM_DTR | TIOCM_RTS, false);
  // The port goes back to the RS-485 settings it had before the program, for the next one.
  if (rs485_before_ && !hung_up_) ioctl(fd_, TIOCSRS485, &*rs485_before_);
  rs485_before_.reset();
  release(fd_, true);
  lock_.release();
  fd_ = -1;
  hung_up_ = false;
}

std::optional<uint64_t> TtyBackend::overrun_count() const {
  serial_icounter_struct ic{};
  if (ioctl(fd_, TIOCGICOUNT, &ic) != 0) return std::nullopt;
  return uint64_t{static_cast<unsigned>(ic.overrun)} + static_cast<unsigned>(ic.buf_overrun);
}

void TtyBackend::check_overrun() {
  if (!overruns_) return;
  std::optional<uint64_t> now = overrun_count();
  if (!now || *now == *overruns_) return;
  overruns_ = now;
  throw DeviceError(ERR_COMM_OVERFLOW, path_ + ": received bytes were lost (overrun)");
}

std::size_t TtyBackend::pending() {
  if (fd_ < 0 || hung_up_) return 0;
  check_overrun();
  int n = 0;
  if (ioctl(fd_, FIONREAD, &n) != 0) {
    if (device_gone(errno)) lose_line();
    fail(errno, "cannot count received bytes");
  }
  return static_cast<std::size_t>(n) + marked_.size() + (bad_byte_next_ ? 1 : 0);
}

std::size_t TtyBackend::read_some(char* buf, std::size_t max) {
  for (;;) {
    // A raw tty read hands over all it has up to max: short means empty.
    ssize_t n = ::read(fd_, buf, max);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n == 0) {
      // End of file on a tty means it was hung up: a closed pty master, a vanished device.
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) lose_line();
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return 0;
    if (device_gone(errno)) lose_line();
    fail(errno, "receive failed");
  }
}

std::size_t TtyBackend::fetch(char* buf, std::size_t max) {
  if (fd_ < 0 || hung_up_ || max == 0) return 0;
  if (bad_byte_next_) {
    bad_byte_next_ = false;
    throw DeviceError(ERR_DEVICE_IO, path_ + ": parity or framing error");
  }
  check_overrun();
  if (!spec_.report_parity) return read_some(buf, max);

  // Read no more than can be decoded into buf, so nothing waits undecoded but a cut mark.
  // Marks and doubled 0xFF bytes decode shorter than they read: read on while a read came
  // back full, so a short return still means the device had nothing more.
  std::size_t done = 0;
  for (;;) {
    bool full = true, read_any = false;
    if (marked_.size() < max - done) {
      std::string chunk(max - done - marked_.size(), '\0');
      const std::size_t got = read_some(chunk.data(), chunk.size());
      full = got == chunk.size();
      read_any = true;
      marked_.append(chunk, 0, got);
    }
    MarkedBytes m = take_marked(marked_, max - done);
    std::copy(m.bytes.begin(), m.bytes.end(), buf + done);
    done += m.bytes.size();
    if (m.bad_byte) {
      if (done == 0) throw DeviceError(ERR_DEVICE_IO, path_ + ": parity or framing error");
      bad_byte_next_ = true;
      return done;
    }
    if (done == max || !full || (!read_any && m.bytes.empty())) return done;
  }
}

std::optional<unsigned> TtyBackend::modem_lines() const {
  if (!has_uart_) return std::nullopt;
  int bits = 0;
  if (ioctl(fd_, TIOCMGET, &bits) != 0) return std::nullopt;
  unsigned up = 0;
  if (bits & TIOCM_CTS) up |= MODEM_CTS;
  if (bits & TIOCM_DSR) up |= MODEM_DSR;
  if (bits & TIOCM_CAR) up |= MODEM_CD;
  return up;
}

void TtyBackend::send(std::string_view bytes) {
  require_open();
  if (hung_up_) throw DeviceError(ERR_DEVICE_IO, path_ + ": line lost");
  const char* down = wait_for_modem_lines(
      spec_, clock_, [this] { return modem_lines(); },
      [](int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
  if (down) throw DeviceError(ERR_DEVICE_TIMEOUT, path_ + ": " + down + " is not up");

  std::size_t done = 0;
  int64_t last_progress = clock_.now_ms();
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      last_progress = clock_.now_ms();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      if (device_gone(errno)) lose_line();
      fail(errno, "send failed");
    }
    int64_t left = last_progress + drain_timeout_ms_ - clock_.now_ms();
    if (left <= 0) throw DeviceError(ERR_DEVICE_TIMEOUT, path_ + ": the line does not take what is sent");
    pollfd p{fd_, POLLOUT, 0};
    poll(&p, 1, static_cast<int>(left));  // a hang-up shows as the write's error next time
  }
}

void TtyBackend::send_break() {
  require_open();
  if (hung_up_) return;
  // What was typed before the break goes out first, in the framing it was typed in.
  tcdrain(fd_);
  if (ioctl(fd_, TIOCSBRK) != 0) return;  // a device without break has nothing to hold
  // The break is a timed state of the line, not something to await.
  std::this_thread::sleep_for(std::chrono::milliseconds(ticks_to_ms(3)));
  ioctl(fd_, TIOCCBRK);
}

void TtyBackend::set_frame(char parity, int data_bits) {
  require_open();
  if (hung_up_) return;
  termios t{};
  if (tcgetattr(fd_, &t) != 0) fail(errno, "cannot read the line settings");
  set_frame_termios(t, parity, data_bits);
  // Drained: a last ACK still in the queue must leave in the framing it was sent in.
  apply(fd_, t, spec_.speed, true);
}

bool TtyBackend::transmitter_empty() {
  require_open();
  if (hung_up_) return true;
  int queued = 0;
  if (ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0) return false;
  unsigned lsr = 0;
  if (ioctl(fd_, TIOCSERGETLSR, &lsr) == 0) return (lsr & TIOCSER_TEMT) != 0;
  return true;
}

std::optional<ControlLines> TtyBackend::control_lines() {
  require_open();
  int bits = 0;
  if (hung_up_ || ioctl(fd_, TIOCMGET, &bits) != 0) return std::nullopt;
  return ControlLines{(bits & TIOCM_DTR) != 0, (bits & TIOCM_RTS) != 0, true};
}

void TtyBackend::set_control_lines(const ControlLines& lines) {
  require_open();
  if (hung_up_) return;
  set_modem_bits(fd_, TIOCM_DTR, lines.dtr);
  // With RTS/CTS flow control the driver moves RTS itself and takes it back at once.
  set_modem_bits(fd_, TIOCM_RTS, lines.rts);
}

void TtyBackend::add_wait(WaitSet& ws) {
  // A hung-up descriptor polls as ready for ever: leave it out.
  if (fd_ < 0 || hung_up_) return;
  ws.read_fds.push_back(fd_);
  if (bad_byte_next_ || has_complete_marked(marked_)) ws.add_deadline(0);
}

}  // namespace vox
