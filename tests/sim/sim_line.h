#pragma once
// The simulated line of the tests: an in-memory peer in virtual time. A test scripts what
// arrives and when (directly, or from a responder that answers what the program sends, like
// a modem or a transfer peer), injects failures, and checks what was sent, opened, framed
// and broken afterwards.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial/line_backend.h"
#include "sim/virtual_clock.h"

namespace vox {

class SimLineBackend final : public LineBackend {
 public:
  struct FrameCall {
    char parity;
    int data_bits;
    bool operator==(const FrameCall&) const = default;
  };
  using Responder = std::function<void(std::string_view sent)>;
  using SpecFilter = std::function<bool(const OpenSpec&)>;

  // capacity: bytes the device holds before it overflows (the kernel's queue of a real line).
  explicit SimLineBackend(VirtualClock& clock, std::size_t capacity = 4096);

  // --- Scripting the peer ---
  // Bytes that arrive now, or at virtual time time_ms (in order of time, then of scripting).
  void arrive(std::string_view bytes);
  void arrive_at(int64_t time_ms, std::string_view bytes);
  // A remote that sends bytes at bytes_per_second from now on, as a host with XON/XOFF does:
  // it stops at once when the program sends XOFF and goes on from there after XON. The
  // device takes them in as a UART's FIFO hands them over, STREAM_BURST at a time; what does
  // not fit in its capacity is lost. One stream at a time; a new one replaces the last.
  static constexpr std::size_t STREAM_BURST = 16;
  void stream(std::string bytes, int bytes_per_second);
  // Bytes of the stream still to come, and whether it is held by an XOFF now.
  std::size_t stream_left() const { return stream_.size() - stream_pos_; }
  bool stream_held() const { return stream_held_; }
  // Called after every successful send with its bytes; may call arrive/arrive_at.
  void set_responder(Responder r) { responder_ = std::move(r); }
  void set_capacity(std::size_t bytes) { capacity_ = bytes; }
  // The next send, or the next fetch, throws DeviceError(code) instead of working.
  void fail_next_send(int code) { send_failure_ = code; }
  void fail_next_fetch(int code) { fetch_failure_ = code; }
  // Opening throws DeviceError(code): once, or every time until clear_open_failure().
  void fail_open(int code, bool always = false) {
    open_failure_ = code;
    open_failure_always_ = always;
  }
  void clear_open_failure() { open_failure_.reset(); }
  // Opening with a spec the filter returns true for throws 64, as a device that cannot do
  // the parameters does.
  void refuse_specs(SpecFilter filter) { refuse_ = std::move(filter); }
  void set_transmitter_empty(bool empty) { transmitter_empty_ = empty; }
  // The device goes away at time_ms (a pulled adapter): the next count or fetch after it
  // is a line error (57) and the device is vanished() until closed. back_ms, when given, is
  // when it returns under the same name; opening it before then fails with 68.
  void vanish_at(int64_t time_ms, std::optional<int64_t> back_ms = std::nullopt);
  // Open with nothing behind it, as the port of --auto is until a device appears: the first
  // open after this succeeds with the device vanished and without a name; it is there from
  // back_ms on.
  void absent_until(std::optional<int64_t> back_ms) {
    absent_ = true;
    back_ms_ = back_ms;
  }
  // The device's name from now on ("/dev/ttySIM0" until then).
  void set_device_name(std::string name) { name_ = std::move(name); }
  // How many watches for the device's return were made, and how often they were asked.
  int watches() const { return watches_; }
  int watch_looks() const { return watch_looks_; }

  // --- What happened ---
  const std::vector<OpenSpec>& opens() const { return opens_; }
  const std::string& sent() const { return sent_; }
  const std::vector<std::string>& sends() const { return sends_; }
  const std::vector<int64_t>& break_times() const { return break_times_; }
  const std::vector<FrameCall>& frames() const { return frames_; }
  int closes() const { return closes_; }
  // The modem control lines the program drives, and every change it made to them while
  // the line was open ("DTR off at 1200").
  bool dtr() const { return open_ && !dtr_low_; }
  bool rts() const { return open_ && spec_.raise_rts && !rts_low_; }
  const std::vector<std::string>& line_changes() const { return line_changes_; }
  // A device without modem lines, as a pty is.
  void set_no_control_lines() { no_control_lines_ = true; }
  const OpenSpec& spec() const { return spec_; }
  // Bytes arrived (or scheduled) and not fetched yet.
  std::size_t unread() const;
  void clear_sent() {
    sent_.clear();
    sends_.clear();
  }

  // --- LineBackend ---
  void open(const OpenSpec& spec) override;
  void close() override;
  bool is_open() const override { return open_; }
  std::size_t pending() override;
  std::size_t fetch(char* buf, std::size_t max) override;
  void send(std::string_view bytes) override;
  void send_break() override;
  void set_frame(char parity, int data_bits) override;
  bool transmitter_empty() override { return transmitter_empty_; }
  std::optional<ControlLines> control_lines() override;
  void set_control_lines(const ControlLines& lines) override;
  void set_terminal_type(std::string_view name) override { terminal_type_ = name; }
  // The terminal type the program last told the device ("" if never).
  const std::string& terminal_type() const { return terminal_type_; }
  void add_wait(WaitSet& ws) override;
  bool vanished() const override { return vanished_; }
  std::string device_name() const override { return nameless_ ? std::string() : name_; }
  std::unique_ptr<LineWatch> watch_for_return(Clock& clock) override;

 private:
  class Watch;
  // The scripted vanish has come: raise it once.
  void check_vanish();
  // Moves arrivals that are due into the device's queue; excess over capacity is lost.
  void deliver_due();
  void raise_overflow();
  // The stream's bytes due by now, into the queue; and when its next burst is due.
  void deliver_stream();
  std::optional<int64_t> next_stream_ms() const;
  void take(std::string_view bytes);

  VirtualClock& clock_;
  std::size_t capacity_;
  bool open_ = false;
  OpenSpec spec_;
  std::multimap<int64_t, std::string> scheduled_;
  std::deque<char> queue_;
  bool overflow_ = false;
  std::string stream_;
  std::size_t stream_pos_ = 0, stream_from_pos_ = 0;
  int64_t stream_from_ms_ = 0;
  int stream_rate_ = 0;
  bool stream_held_ = false;

  Responder responder_;
  SpecFilter refuse_;
  std::optional<int> send_failure_, fetch_failure_, open_failure_;
  bool open_failure_always_ = false;
  bool transmitter_empty_ = true;
  bool dtr_low_ = false, rts_low_ = false, no_control_lines_ = false;
  std::vector<std::string> line_changes_;
  std::string terminal_type_;

  std::vector<OpenSpec> opens_;
  std::string sent_;
  std::vector<std::string> sends_;
  std::vector<int64_t> break_times_;
  std::vector<FrameCall> frames_;
  int closes_ = 0;

  std::optional<int64_t> vanish_ms_, back_ms_;
  bool vanished_ = false, gone_ = false, absent_ = false, nameless_ = false;
  std::string name_ = "/dev/ttySIM0";
  int watches_ = 0, watch_looks_ = 0;
};

}  // namespace vox
