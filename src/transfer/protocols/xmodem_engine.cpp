#include "transfer/protocols/xmodem_engine.h"

#include <algorithm>

#include "core/constants.h"

namespace vox::proto {

namespace {
// How much of a file one read brings in for the blocks to come.
constexpr std::size_t READ_AHEAD_BYTES = 16 * 1024;
constexpr std::size_t READ_MAX = 64 * 1024;
}  // namespace

XmodemRules XmodemRules::batch(const XmodemOptions& o) {
  XmodemRules r;
  r.fallback = !o.crc_only;
  r.error_limit = std::max(o.max_errors, 1);
  r.send_error_limit = r.error_limit;
  r.fill = o.fill;
  r.one_k = o.one_k;
  return r;
}

XmodemRules XmodemRules::plain(bool crc, bool one_k) {
  XmodemRules r;
  r.whole_reads = true;
  r.crc_start = crc;
  r.crc_additions = true;
  r.gap_ms = PLAIN_READ_MS;
  r.look_ms = PLAIN_READ_MS;
  r.periods = PLAIN_PERIODS;
  r.purge_refused = false;
  r.out_of_step_ends = false;
  r.error_allowance = false;
  r.settle_refusal = false;
  r.error_limit = PLAIN_ERROR_LIMIT;
  r.send_error_limit = PLAIN_ERROR_LIMIT + 1;
  r.count_resends = true;
  r.sender_start_ms = PLAIN_PERIODS * REQUEST_MS;
  r.fill = '\0';
  r.one_k = one_k;
  return r;
}

XmodemEngine::XmodemEngine(TransferLink& link, XmodemOptions options)
    : link_(link), options_(options), rules_(XmodemRules::batch(options)), events_(default_events_) {
  if (options_.max_errors < 1) options_.max_errors = 1;
}

XmodemEngine::XmodemEngine(TransferLink& link, const XmodemRules& rules, XmodemEvents& events)
    : link_(link), rules_(rules), events_(events) {
  options_.fill = rules.fill;
  options_.one_k = rules.one_k;
  options_.max_errors = rules.error_limit;
}

// --- Reading the line ---

int XmodemEngine::get_byte(int64_t deadline) {
  for (;;) {
    if (in_pos_ < in_.size()) return static_cast<unsigned char>(in_[in_pos_++]);
    // The user's cancel is looked at whenever nothing is waiting.
    if (rules_.whole_reads) {
      check_cancel();
    } else if (link_.cancel_requested()) {
      gave_up_ = TransferResult::CancelledByUs;
      throw Stop{TransferResult::CancelledByUs};
    }
    const int64_t t = now();
    if (t >= deadline) return -1;
    // Never wait long in one piece, so the user's cancel is seen whatever the link does.
    // The plain rules take a byte at a time where they read bytes, leaving the rest on the
    // line for the read that takes everything.
    if (rules_.whole_reads) {
      in_ = link_.receive(deadline, 1);
    } else {
      in_ = link_.receive(std::min(deadline, t + CANCEL_POLL_MS), READ_MAX);
    }
    in_pos_ = 0;
  }
}

std::string XmodemEngine::read_whole(int64_t deadline) {
  std::string got;
  if (in_pos_ < in_.size()) {
    // What was left in hand, with whatever has come behind it.
    got = in_.substr(in_pos_) + link_.receive(now(), READ_MAX);
  } else {
    while (got.empty() && now() < deadline) got = link_.receive(deadline, READ_MAX);
  }
  in_.clear();
  in_pos_ = 0;
  return got;
}

void XmodemEngine::flush() {
  in_.clear();
  in_pos_ = 0;
  link_.flush_input();
}

bool XmodemEngine::second_can() {
  const int c = get_byte(now() + CAN_GAP_MS);
  if (c == CAN) return true;
  if (c >= 0) --in_pos_;  // not ours to take
  return false;
}

// A CRC receiver's cancel is a run of CANs; the plain receiver's a CAN read alone.
bool XmodemEngine::is_cancel(const std::string& read) const {
  if (read == std::string(1, CAN)) return true;
  return crc_peer() && read.find(std::string(2, CAN)) != std::string::npos;
}

int XmodemEngine::wait_start(int64_t deadline) {
  for (;;) {
    const int c = get_byte(deadline);
    if (c < 0 || c == SOH || c == STX || c == EOT) return c;
    if (c == CAN && second_can()) throw Stop{TransferResult::CancelledByPeer};
  }
}

bool XmodemEngine::read_rest(std::string& block, std::size_t size) {
  while (block.size() < size) {
    if (in_pos_ < in_.size()) {
      const std::size_t take = std::min(size - block.size(), in_.size() - in_pos_);
      block.append(in_, in_pos_, take);
      in_pos_ += take;
      continue;
    }
    const int c = get_byte(now() + rules_.gap_ms);
    if (c < 0) return false;
    block.push_back(static_cast<char>(c));
  }
  return true;
}

void XmodemEngine::discard_until_quiet(int64_t quiet_ms, int64_t most_ms) {
  const int64_t end = now() + most_ms;
  int previous = -1;
  for (;;) {
    if (rules_.whole_reads) {
      const std::string got = read_whole(std::min(now() + quiet_ms, end));
      check_cancel();
      if (got.empty() || now() >= end) return;
      if (is_cancel(got)) throw Stop{TransferResult::CancelledByPeer};
      continue;
    }
    const int c = get_byte(std::min(now() + quiet_ms, end));
    if (c < 0 || now() >= end) return;
    // The peer may give up while we discard: its cancel still counts.
    if (c == CAN && previous == CAN) throw Stop{TransferResult::CancelledByPeer};
    previous = c;
  }
}

void XmodemEngine::purge() { discard_until_quiet(PURGE_QUIET_MS, PURGE_MAX_MS); }

void XmodemEngine::send_byte(char c) { link_.send(std::string_view(&c, 1)); }

void XmodemEngine::cancel_peer() {
  const std::string cancel = std::string(CANCEL_RUN, CAN) + std::string(CANCEL_RUN, BS);
  link_.send(cancel);
  in_.clear();
  in_pos_ = 0;
  // A peer busy with a block when the cancel came may throw it away with the rest of its
  // input (receivers that flush after every ACK do): whatever it says next is answered
  // with the cancel again, for a moment. Nothing that has come is discarded first: the
  // answer to the block may be here already, sent just as the cancel went out.
  const int64_t end = now() + CANCEL_LINGER_MS;
  for (int repeats = 0; repeats < 3 && now() < end;) {
    const std::string got = link_.receive(end, 4096);
    if (got.empty()) break;
    if (got.find_first_not_of(std::string{CAN, BS}) != std::string::npos) {
      link_.send(cancel);
      ++repeats;
    }
  }
}

void XmodemEngine::check_cancel() {
  if (!rules_.whole_reads) return;  // get_byte looks at every read
  if (giving_up_) throw Stop{TransferResult::CancelledByUs};
  if (link_.cancel_requested()) {
    gave_up_ = TransferResult::CancelledByUs;
    throw Stop{TransferResult::CancelledByUs};
  }
}

// The plain rules end every give-up of this side as its cancel (the prompt says why); the
// batch rules with the reason.
void XmodemEngine::give_up(TransferResult why) {
  gave_up_ = why;
  throw Stop{rules_.whole_reads ? TransferResult::CancelledByUs : why};
}

void XmodemEngine::count_error(const char* why) {
  ++progress_.errors;
  ++errors_total_;
  report(why);
  // A line that spoils more blocks than get through would take many times the file's
  // time, and the far end may give up long before: end it while both still listen.
  if (rules_.error_allowance && errors_total_ > ERROR_ALLOWANCE + units_done_) {
    report("too many errors for the blocks through");
    give_up(TransferResult::TooManyErrors);
  }
}

void XmodemEngine::report(const std::string& note) {
  if (!note.empty()) progress_.note = note;
  link_.progress(progress_);
}

void XmodemEngine::idle_until(int64_t deadline) {
  if (now() >= deadline) return;
  link_.idle_until(deadline);
  // A link that cannot wait without reading keeps what came for the next read.
  while (now() < deadline) {
    in_.erase(0, in_pos_);
    in_pos_ = 0;
    in_ += link_.receive(deadline, READ_MAX);
  }
}

void XmodemEngine::count_failure(const char* why, int limit) {
  count_error(why);
  if (++error_count_ >= limit) give_up(TransferResult::TooManyErrors);
}

}  // namespace vox::proto
