#include "transfer/protocols/zmodem_wire.h"

#include <algorithm>

#include "platform/base/errors.h"

namespace vox::proto::zm {
namespace {
// The longest a wait goes without looking at the cancel key.
constexpr int64_t CANCEL_POLL_MS = 200;
constexpr std::size_t READ_CHUNK = 16384;
}  // namespace

Wire::Wire(TransferLink& link, const ZmodemOptions& o) : esc(o.escape_controls), opt(o), link_(link) {}

int64_t Wire::now() { return link_.now_ms(); }

void Wire::send(std::string_view bytes) {
  try {
    link_.send(bytes);
  } catch (const DeviceError& e) {
    throw Stop{TransferResult::LineFailed, "line error " + std::to_string(e.code()), e.code()};
  }
}

void Wire::send_cancel() {
  // A streaming sender may be blocked writing into a full line and only reads our cancel
  // once it can write again; one that flushes its input after each burst may throw the
  // cancel away. So the line is drained for a moment, and the cancel said again while the
  // peer goes on talking, until it has been quiet for a little while.
  constexpr int64_t QUIET_MS = 300, LINGER_MS = 1500, REPEAT_MS = 250;
  constexpr int MAX_REPEATS = 4;
  try {
    link_.send(CANCEL_SEQUENCE);
    const int64_t until = now() + LINGER_MS;
    int64_t said = now();
    int repeats = 0;
    while (now() < until) {
      std::string got = link_.receive(std::min(until, now() + QUIET_MS), READ_CHUNK);
      if (got.empty()) break;
      if (repeats < MAX_REPEATS && now() - said >= REPEAT_MS) {
        link_.send(CANCEL_SEQUENCE);
        said = now();
        ++repeats;
      }
    }
    link_.flush_input();
  } catch (const DeviceError&) {
    // The line is gone; there is nobody left to tell.
  }
}

std::string Wire::over_and_out(int64_t deadline) {
  // Without the "OO", all that came is the remote's text, for the screen: it is kept whole,
  // up to a bound beyond which the rest waits on the line.
  constexpr std::size_t MAX_KEPT = 4096;
  std::string got = dec.take_rest();
  for (std::size_t looked = 0;;) {
    std::size_t o = got.find("OO", looked);
    if (o != std::string::npos) return got.substr(o + 2);
    looked = got.empty() ? 0 : got.size() - 1;
    if (now() >= deadline || got.size() >= MAX_KEPT) return got;
    try {
      // Through the decoder, which drops the end of the sender's ZFIN header if it comes now.
      dec.push(link_.receive(deadline, 64));
      got += dec.take_rest();
    } catch (const DeviceError&) {
      return got;
    }
  }
}

TransferResult Wire::conclude(const Stop& s, ZmodemStats& stats) {
  if (s.result == TransferResult::TooManyErrors || s.result == TransferResult::TimedOut ||
      s.result == TransferResult::FileFailed)
    send_cancel();
  stats.message = s.why;
  stats.device_error = s.device_error;
  prog.note = s.why;
  report(true);
  return s.result;
}

void Wire::count_error(ZmodemStats& stats, int& errors_in_row, const char* why) {
  ++stats.errors;
  ++prog.errors;
  prog.note = why;
  report(true);
  if (++errors_in_row > opt.max_errors) throw Stop{TransferResult::TooManyErrors, "too many errors"};
}

void Wire::check_cancel() {
  if (link_.cancel_requested()) {
    send_cancel();
    throw Stop{TransferResult::CancelledByUs, "cancelled"};
  }
}

void Wire::check_stall(int64_t t) {
  // Errors, timeouts and stale data can each be answered for ever on a bad enough line (the
  // peer restarting, the line still delivering what it sent before); this bounds the lot.
  if (t >= stall_at_)
    throw Stop{TransferResult::TimedOut, "no progress for " + std::to_string(stall_ms() / 1000) + " s"};
}

std::optional<Event> Wire::take() {
  auto e = dec.next();
  if (e && e->kind == Event::Cancel) throw Stop{TransferResult::CancelledByPeer, "cancelled by the remote"};
  return e;
}

std::optional<Event> Wire::wait(int64_t deadline, bool extend) {
  for (;;) {
    check_stall(now());
    if (auto e = take()) return e;
    check_cancel();
    int64_t t = now();
    if (t >= deadline) return std::nullopt;
    std::string got;
    try {
      got = link_.receive(std::min({deadline, stall_at_, t + CANCEL_POLL_MS}), READ_CHUNK);
    } catch (const DeviceError& e) {
      throw Stop{TransferResult::LineFailed, "line error " + std::to_string(e.code()), e.code()};
    }
    if (!got.empty()) {
      heard_at_ = now();
      dec.push(got);
      if (extend) deadline = std::max(deadline, now() + opt.timeout_ms);
    }
  }
}

std::optional<Event> Wire::poll() {
  check_stall(now());
  if (auto e = take()) return e;
  check_cancel();
  std::string got;
  try {
    got = link_.receive(now(), READ_CHUNK);
  } catch (const DeviceError& e) {
    throw Stop{TransferResult::LineFailed, "line error " + std::to_string(e.code()), e.code()};
  }
  if (got.empty()) return std::nullopt;
  heard_at_ = now();
  dec.push(got);
  return take();
}

void Wire::report(bool force) {
  int64_t t = now();
  if (!force && reported_ && t - last_report_ < 200) return;
  reported_ = true;
  last_report_ = t;
  link_.progress(prog);
}

}  // namespace vox::proto::zm
