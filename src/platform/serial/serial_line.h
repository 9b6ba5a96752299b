#pragma once
// The serial line as the program uses it: one line open at a time, addressed by the open
// specification, with the program's own fixed receive buffer in front of the device.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/errors.h"
#include "platform/base/waiter.h"
#include "platform/serial/line_backend.h"
#include "platform/serial/open_spec.h"

namespace vox {

// Bytes the program's receive buffer holds; XOFF goes out when fewer than 128 are free. Large
// enough that a line at full speed reaches that mark only when the program really falls
// behind, not whenever the kernel hands over a burst (the kernel itself queues 4 KiB and more).
inline constexpr std::size_t RECEIVE_BUFFER_SIZE = 64 * 1024;

// Makes the backend for port 1 or 2 (from --com1/--com2 or the environment). Returns null
// when the port has no device: opening it then fails with 68. Called when a port is first
// opened; the backend is kept and reopened for every later open of the same port, so a
// device (or a simulated peer) lives as long as the SerialLine.
using BackendFactory = std::function<std::unique_ptr<LineBackend>(int port)>;

class SerialLine : public Waitable {
 public:
  explicit SerialLine(BackendFactory factory);
  ~SerialLine() override;

  // Parses spec (64 when malformed), closes nothing: the caller closes first (55 when the
  // line is already open). 68 when the port has no device.
  void open(std::string_view spec);
  // Never throws; closing a closed line does nothing.
  void close();
  bool is_open() const;
  const OpenSpec& spec() const { return spec_; }

  // Every operation below throws DeviceError(52) while the line is closed. A failure the
  // device reports behind bytes already received (a parity error, an overflow) is raised
  // once those bytes have been read, so the program sees them in order.
  // What the buffer holds and the device has now. It looks at the device every time (one
  // fetch; the device's own count only when the buffer filled up before the device ran dry).
  std::size_t bytes_waiting();
  std::size_t free_space();
  // Up to n bytes, in arrival order.
  std::string read(std::size_t n);
  // While nothing reads the line (a prompt waits for its key), moves what the device has
  // into the buffer, so the device's own queue (a few KiB on a serial port) does not overflow
  // behind the prompt. A failure is held for the next reader, never thrown. taken: bytes moved
  // now; free: as free_space() counts it.
  struct Intake {
    std::size_t taken = 0;
    std::size_t free = RECEIVE_BUFFER_SIZE;
  };
  Intake take_in();
  // For the wait of such a prompt, as long as it lives: the line wakes the wait only when the
  // device has bytes and the buffer has room for them, not for what the buffer already holds
  // (nobody is about to read it), nor for a failure held or a device coming back.
  class IntakeWait {
   public:
    explicit IntakeWait(SerialLine& line) : line_(line) { line_.intake_wait_ = true; }
    ~IntakeWait() { line_.intake_wait_ = false; }
    IntakeWait(const IntakeWait&) = delete;
    IntakeWait& operator=(const IntakeWait&) = delete;

   private:
    SerialLine& line_;
  };
  // Puts bytes already read back in front of the receive buffer, to be read again first.
  // For a reader that looked for a reply and took more than the reply (text the remote sent
  // right behind the modem's CONNECT). What does not fit in the buffer is dropped.
  void unread(std::string_view bytes);
  void write(std::string_view bytes);
  // The text, then CR, then LF too with the LF option.
  void write_line(std::string_view text);
  // These address the registers of control_port; when that is not the open port they do
  // nothing (transmitter_empty then answers true).
  void send_break(int control_port);
  void set_frame(int control_port, char parity, int data_bits);
  bool transmitter_empty(int control_port);
  // The open device's DTR and RTS (nullopt: it has none), and setting them.
  std::optional<ControlLines> control_lines();
  void set_control_lines(const ControlLines& lines);

  // The backend's descriptors; a deadline of 0 (do not block) while bytes are buffered.
  void add_wait(WaitSet& ws) override;
  // The backend of the open line, or null.
  LineBackend* backend() { return backend_; }
  // The terminal type every backend is told, now and whenever it is made (empty: none).
  void set_terminal_type(std::string_view name);

  // Bytes received from the devices and sent to them since the line was made: the whole
  // session, across every open and close. A byte put back with unread() counts once.
  uint64_t received_count() const { return received_; }
  uint64_t sent_count() const { return sent_; }

  // Sees every byte fetched from the device, once, in order, before anything reads it (a
  // session log). Bytes put back with unread() are not seen again.
  using Tap = std::function<void(std::string_view bytes)>;
  void set_tap(Tap tap) { tap_ = std::move(tap); }

  // The open line's device vanished (a line error said so): closes it and watches for it to
  // come back under the same name. False when the device cannot come back (the line is then
  // left as it was). While watching, the line is closed and add_wait waits on the watch.
  bool watch_for_return(Clock& clock);
  bool watching() const { return watch_ != nullptr; }
  // The device name of the line being watched for.
  const std::string& watched_device() const { return watched_device_; }
  // After a wake-up: when the device is back, opens it with the open specification it had and
  // ends the watch. An open that fails (the device not ready yet) keeps watching.
  bool try_return();
  // Why the last device that came back did not open ("" when none failed since the last
  // return).
  const std::string& return_failure() const { return return_failure_; }
  // What row 25 says while the watch waits (empty: the program's usual line).
  std::string waiting_status() const { return watch_ ? watch_->waiting_status() : std::string(); }
  // Ends a watch without reopening.
  void stop_watching() { watch_.reset(); }

 private:
  LineBackend& require_open();
  // Moves what the device has into the buffer; a failure is held, never thrown here. True
  // when the device's last fetch came back short: it had nothing more at that moment.
  bool fill();
  // After a fill: what the buffer holds and, when the device may hold more, its own count. A
  // failure is held, never thrown here.
  std::size_t count_all();
  void raise_held_if_drained();

  BackendFactory factory_;
  std::array<std::unique_ptr<LineBackend>, 2> made_;  // per port, made on first open
  LineBackend* backend_ = nullptr;                     // the open one
  OpenSpec spec_;
  std::string terminal_type_;
  std::optional<DeviceError> held_;
  Tap tap_;
  std::unique_ptr<LineWatch> watch_;
  LineBackend* watched_ = nullptr;
  std::string watched_device_;
  std::string return_failure_;
  // Not cleared: only the part a stream reaches is ever touched (and resident).
  std::unique_ptr<char[]> buf_{new char[RECEIVE_BUFFER_SIZE]};
  std::size_t head_ = 0, count_ = 0;  // ring buffer
  bool intake_wait_ = false;
  uint64_t received_ = 0, sent_ = 0;
};

}  // namespace vox
