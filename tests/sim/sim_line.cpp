/*
 * Plays a serial device in virtual time, with no thread or timer of its own. Scripted arrivals and
 * the stream stay aside until pending() or fetch() looks at the clock and moves what is due into a
 * bounded queue. add_wait() names the next moment at which something will happen, so that a
 * waiting program can be woken for it. Scripted failures are raised from the call they concern,
 * and a lost device stays gone across close() until its return time.
 */
#include "sim/sim_line.h"

#include <algorithm>

#include "platform/base/clock.h"
#include "platform/base/errors.h"

namespace vox {

namespace {

// Sending, breaks and framing throw on a closed line, while pending() and fetch() just return 0.
void require_open(bool open) {
  if (!open) throw DeviceError(ERR_BAD_FILE_NUMBER, "simulated line is not open");
}

}  // namespace

SimLineBackend::SimLineBackend(VirtualClock& clock, std::size_t capacity)
    : clock_(clock), capacity_(capacity) {}

// Even bytes for now go through the schedule, so they enter the queue at the next pending() or
// fetch(), behind those scheduled earlier for the same time.
void SimLineBackend::arrive(std::string_view bytes) { arrive_at(clock_.now_ms(), bytes); }

void SimLineBackend::arrive_at(int64_t time_ms, std::string_view bytes) {
  // An empty arrival would only wake a waiting program for nothing.
  if (!bytes.empty()) scheduled_.emplace(time_ms, std::string(bytes));
}

// Arrivals still in the future are counted; bytes of a stream not yet delivered are not.
std::size_t SimLineBackend::unread() const {
  std::size_t n = queue_.size();
  for (const auto& [time, bytes] : scheduled_) n += bytes.size();
  return n;
}

void SimLineBackend::open(const OpenSpec& spec) {
  if (open_) throw DeviceError(ERR_FILE_ALREADY_OPEN, "simulated line is already open");
  // This open succeeds with nothing behind it: it skips the scripted failures and is not logged in
  // opens_. Since gone_ is set too, the next open has to wait for back_ms_.
  if (absent_) {
    absent_ = false;
    open_ = vanished_ = gone_ = nameless_ = true;
    spec_ = spec;
    return;
  }
  if (gone_) {
    // With no return time the device stays gone for good.
    if (!back_ms_ || clock_.now_ms() < *back_ms_) throw DeviceError(ERR_DEVICE_UNAVAILABLE, "simulated device is gone");
    gone_ = nameless_ = false;
  }
  if (open_failure_) {
    int code = *open_failure_;
    if (!open_failure_always_) open_failure_.reset();
    throw DeviceError(code, "simulated open failure");
  }
  // Thrown before the spec is logged, so opens() lists no refused parameters.
  if (refuse_ && refuse_(spec)) throw DeviceError(ERR_BAD_FILE_NAME, "simulated line refuses the parameters");
  open_ = true;
  spec_ = spec;
  opens_.push_back(spec);
}

std::optional<ControlLines> SimLineBackend::control_lines() {
  if (!open_ || no_control_lines_) return std::nullopt;
  return ControlLines{dtr(), rts(), true};
}

void SimLineBackend::set_control_lines(const ControlLines& lines) {
  if (!open_ || no_control_lines_) return;
  const auto note = [&](const char* name, bool on) {
    line_changes_.push_back(std::string(name) + (on ? " on at " : " off at ") + std::to_string(clock_.now_ms()));
  };
  // The flag stores the low state, so equality means a change: with DTR up, dtr_low_ is false, and
  // a request for false is noted as "DTR off".
  if (lines.dtr == dtr_low_) note("DTR", lines.dtr);
  if (lines.rts == rts_low_) note("RTS", lines.rts);
  dtr_low_ = !lines.dtr;
  rts_low_ = !lines.rts;
}

void SimLineBackend::close() {
  // Cleared even when the line is not open. gone_ stays set, so a lost device cannot be reopened
  // before it returns.
  vanished_ = false;
  dtr_low_ = rts_low_ = false;
  if (!open_) return;
  open_ = false;
  ++closes_;
  // What the device held, and what came in by now, dies with the open line.
  deliver_stream();
  queue_.clear();
  // Must follow deliver_stream(), which can set the flag again.
  overflow_ = false;
  scheduled_.erase(scheduled_.begin(), scheduled_.upper_bound(clock_.now_ms()));
}

void SimLineBackend::take(std::string_view bytes) {
  // The capacity can be set below what is already queued, and the unsigned subtraction would wrap.
  // With 4096 bytes of capacity and 4090 queued, 10 new bytes leave 6 kept, 4 lost and the
  // overflow flag set.
  std::size_t room = capacity_ > queue_.size() ? capacity_ - queue_.size() : 0;
  std::size_t n = std::min(room, bytes.size());
  queue_.insert(queue_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
  if (n < bytes.size()) overflow_ = true;
}

void SimLineBackend::deliver_due() {
  // upper_bound takes in arrivals due exactly now.
  auto end = scheduled_.upper_bound(clock_.now_ms());
  for (auto it = scheduled_.begin(); it != end; ++it) take(it->second);
  scheduled_.erase(scheduled_.begin(), end);
  deliver_stream();
}

void SimLineBackend::stream(std::string bytes, int bytes_per_second) {
  stream_ = std::move(bytes);
  stream_pos_ = stream_from_pos_ = 0;
  stream_from_ms_ = clock_.now_ms();
  // A rate of at least 1 keeps next_stream_ms() from dividing by zero.
  stream_rate_ = std::max(bytes_per_second, 1);
  stream_held_ = false;
}

void SimLineBackend::deliver_stream() {
  if (stream_held_ || stream_pos_ >= stream_.size()) return;
  // At 960 bytes per second, 40 ms give 38 bytes, of which two whole bursts, 32 bytes, are
  // delivered below.
  const int64_t sent = (clock_.now_ms() - stream_from_ms_) * stream_rate_ / 1000;
  std::size_t due = std::min(stream_.size(), stream_from_pos_ + static_cast<std::size_t>(sent));
  // Whole bursts only, and the tail once it is all there.
  if (due < stream_.size()) due = stream_from_pos_ + (due - stream_from_pos_) / STREAM_BURST * STREAM_BURST;
  if (due <= stream_pos_) return;
  take(std::string_view(stream_).substr(stream_pos_, due - stream_pos_));
  stream_pos_ = due;
}

std::optional<int64_t> SimLineBackend::next_stream_ms() const {
  if (stream_held_ || stream_pos_ >= stream_.size()) return std::nullopt;
  const std::size_t next = std::min(stream_.size(), stream_pos_ + STREAM_BURST) - stream_from_pos_;
  // Rounded up, so that the burst is really due at that time: 16 bytes at 960 per second need
  // 16.67 ms, and at 16 ms only 15 would have been sent.
  return stream_from_ms_ + (static_cast<int64_t>(next) * 1000 + stream_rate_ - 1) / stream_rate_;
}

void SimLineBackend::raise_overflow() {
  if (!overflow_) return;
  // Cleared before the throw, so the error comes once and the next call can fetch the bytes that
  // did fit.
  overflow_ = false;
  throw DeviceError(ERR_COMM_OVERFLOW, "simulated line overflowed");
}

void SimLineBackend::vanish_at(int64_t time_ms, std::optional<int64_t> back_ms) {
  vanish_ms_ = time_ms;
  back_ms_ = back_ms;
}

void SimLineBackend::check_vanish() {
  if (vanished_) return;
  if (!vanish_ms_ || clock_.now_ms() < *vanish_ms_) return;
  // What was in flight is lost with the device.
  vanish_ms_.reset();
  // vanished_ lasts until close(), gone_ until an open after the return time.
  vanished_ = gone_ = true;
  queue_.clear();
  scheduled_.erase(scheduled_.begin(), scheduled_.upper_bound(clock_.now_ms()));
  throw DeviceError(ERR_DEVICE_IO, "simulated device vanished");
}

// Reads the return time from the line at each look, so it must not outlive the line. Without a
// return time it adds no deadline and reports no return.
class SimLineBackend::Watch final : public LineWatch {
 public:
  explicit Watch(SimLineBackend& b) : b_(b) {}
  void add_wait(WaitSet& ws) override {
    if (b_.back_ms_) ws.add_deadline(*b_.back_ms_);
  }
  bool came_back() override {
    ++b_.watch_looks_;
    return b_.back_ms_ && b_.clock_.now_ms() >= *b_.back_ms_;
  }

 private:
  SimLineBackend& b_;
};

std::unique_ptr<LineWatch> SimLineBackend::watch_for_return(Clock&) {
  ++watches_;
  return std::make_unique<Watch>(*this);
}

std::size_t SimLineBackend::pending() {
  if (!open_) return 0;
  if (vanished_) return 0;
  // Comes before delivery, so bytes due by the time of the loss are dropped and not counted.
  check_vanish();
  deliver_due();
  raise_overflow();
  return queue_.size();
}

std::size_t SimLineBackend::fetch(char* buf, std::size_t max) {
  if (!open_) return 0;
  if (vanished_) return 0;
  check_vanish();
  // Raised before anything is taken from the queue, so the bytes are still there for the next
  // fetch.
  if (fetch_failure_) {
    int code = *fetch_failure_;
    fetch_failure_.reset();
    throw DeviceError(code, "simulated receive failure");
  }
  deliver_due();
  raise_overflow();
  std::size_t n = std::min(max, queue_.size());
  std::copy_n(queue_.begin(), n, buf);
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
  return n;
}

void SimLineBackend::send(std::string_view bytes) {
  require_open(open_);
  // A failed send is not recorded and does not reach the responder.
  if (send_failure_) {
    int code = *send_failure_;
    send_failure_.reset();
    throw DeviceError(code, "simulated send failure");
  }
  sent_ += bytes;
  sends_.emplace_back(bytes);
  // The streaming remote obeys the last XON or XOFF in what it was sent.
  const std::size_t flow = bytes.find_last_of("\x11\x13");
  if (flow != std::string_view::npos && !stream_.empty()) {
    const bool hold = bytes[flow] == '\x13';
    if (hold && !stream_held_) {
      // Bytes due before the XOFF still arrive; the rest, including a part-filled burst, waits for
      // XON.
      deliver_stream();
      stream_held_ = true;
    } else if (!hold && stream_held_) {
      stream_held_ = false;
      // Timing starts again from here; otherwise the time spent held would count and the bytes
      // held back would fall due at once.
      stream_from_ms_ = clock_.now_ms();
      stream_from_pos_ = stream_pos_;
    }
  }
  // The responder gets its own copy: it may script arrivals, which touches our containers.
  if (responder_) responder_(std::string(bytes));
}

void SimLineBackend::send_break() {
  require_open(open_);
  break_times_.push_back(clock_.now_ms());
  // The break holds the line for three ticks; the caller waits it out as on a real line.
  clock_.advance(ticks_to_ms(3));
}

void SimLineBackend::set_frame(char parity, int data_bits) {
  // Only logs the call; spec() still shows the parameters of the open.
  require_open(open_);
  frames_.push_back({parity, data_bits});
}

void SimLineBackend::add_wait(WaitSet& ws) {
  if (!open_ || vanished_) return;
  if (vanish_ms_) ws.add_deadline(*vanish_ms_);
  if (!queue_.empty() || overflow_ || fetch_failure_) {
    // Something is ready to be read or raised, so the wait must end at once and later deadlines do
    // not matter.
    ws.add_deadline(clock_.now_ms());
    return;
  }
  // The map is sorted by time, so its first entry is the earliest arrival.
  if (!scheduled_.empty()) ws.add_deadline(scheduled_.begin()->first);
  if (auto t = next_stream_ms()) ws.add_deadline(*t);
}

}  // namespace vox
