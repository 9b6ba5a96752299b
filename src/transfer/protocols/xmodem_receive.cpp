// The receive loop of the XMODEM engine, for every form: ask, wait for a block start,
// gather the block, judge it, and (the plain rules) look for the next one without asking.
#include <algorithm>

#include "core/constants.h"
#include "transfer/protocols/xmodem_engine.h"

namespace vox::proto {

namespace {
bool block_start(char c) { return c == SOH || c == STX || c == EOT || c == CAN; }
}  // namespace

void XmodemEngine::begin_receive(int expected, char request, bool start, bool allow_fallback) {
  rx_.expected = expected;
  rx_.start = start;
  rx_.fallback = allow_fallback;
  rx_.ask = request;
  rx_.start_ask = request ? request : NAK;
  rx_.requests = 0;
  rx_.eot_seen = false;
  rx_.block.clear();
  error_count_ = 0;
  // The plain rules look for the block after a good one without asking; the batch rules
  // ask with what is given (nothing after an ACK) and wait a request period.
  rx_.step = rules_.whole_reads && !start ? RxStep::Next : RxStep::Ask;
  rx_.begun = true;
}

XmodemEngine::Received XmodemEngine::receive_block(int expected, char request, bool start, bool allow_fallback) {
  begin_receive(expected, request, start, allow_fallback);
  return receive_loop();
}

XmodemEngine::Received XmodemEngine::receive_loop() {
  for (;;) {
    switch (rx_.step) {
      case RxStep::Ask:
        ask();
        break;
      case RxStep::Wait:
        if (wait_for_start()) rx_.step = RxStep::Gather;
        break;
      case RxStep::Gather:
        if (gather()) rx_.step = RxStep::Judge;
        break;
      case RxStep::Judge:
        if (std::optional<Received> r = judge()) return *r;
        break;
      case RxStep::Next:
        next_block();
        break;
    }
  }
}

// A new ask. The plain rules start it afresh: they say so and drop what is waiting.
void XmodemEngine::ask() {
  if (rules_.whole_reads) events_.holding();
  send_request();
  rx_.periods = 0;
  rx_.step = RxStep::Wait;
}

// Sends what the ask is (the plain rules drop what is waiting first) and begins its
// period: the first 'C's of a start are 3 s apart, every other ask 10 s.
void XmodemEngine::send_request() {
  if (rules_.whole_reads) flush();
  if (rx_.ask) send_byte(rx_.ask);
  rx_.period_len = REQUEST_MS;
  if (rx_.start && rx_.ask) {
    ++rx_.requests;
    if (rx_.ask == 'C' && rx_.requests <= CRC_REQUESTS) rx_.period_len = CRC_REQUEST_MS;
  }
  rx_.period_start = now();
}

// A new wait after an answer that needs no ask of its own.
void XmodemEngine::new_wait() {
  rx_.periods = 0;
  rx_.period_start = now();
  rx_.period_len = REQUEST_MS;
  rx_.step = RxStep::Wait;
}

bool XmodemEngine::wait_for_start() {
  // The plain rules look for a while at the start of each period and then idle out its
  // rest; the batch rules look for the whole period.
  const int64_t end = std::min(now() + rules_.look_ms, rx_.period_start + rx_.period_len);
  if (rules_.whole_reads) {
    std::string got = read_whole(end);
    check_cancel();
    // A read that does not begin with a block start is noise: dropped, asked again.
    if (!got.empty() && block_start(got[0])) {
      rx_.block = std::move(got);
      return true;
    }
    silence();
    return false;
  }
  // After a first EOT only an EOT that comes next, alone, ends the file: an EOT met among
  // other bytes (a block whose SOH was lost, noise) is data or noise.
  const int c = rx_.eot_seen ? get_byte(end) : wait_start(end);
  if (c < 0) {
    silence();
    return false;
  }
  return start_arrived(c);
}

// Nothing (or, plain, noise) came for a period.
void XmodemEngine::silence() {
  const bool at_start = rx_.start && !rx_.eot_seen;
  if (at_start && !rules_.whole_reads && rx_.requests >= rules_.periods) give_up(TransferResult::TimedOut);
  // A sender that knows only the checksum never answers a 'C'.
  if (at_start && rx_.start_ask == 'C' && rx_.requests >= CRC_REQUESTS && rx_.fallback) {
    rx_.start_ask = NAK;
    crc_ = false;
  }
  if (at_start) {
    rx_.ask = rx_.start_ask;
    report("waiting for the sender");
  } else {
    if (!rules_.whole_reads) count_failure("timeout", rules_.error_limit);
    rx_.ask = NAK;
  }
  if (!rules_.whole_reads) {
    rx_.step = RxStep::Ask;
    return;
  }
  // The plain rules ask at once and then let the period run out; in its tenth they give up,
  // after one more look.
  const int64_t period_end = rx_.period_start + rx_.period_len;
  send_request();
  idle_until(period_end);
  rx_.period_start = std::max(now(), period_end);
  if (++rx_.periods >= rules_.periods) {
    giving_up_ = true;
    gave_up_ = TransferResult::TimedOut;
  }
}

// The batch rules: a byte that may start a block.
bool XmodemEngine::start_arrived(int c) {
  if (rx_.eot_seen && c != EOT && c != SOH && c != STX) {
    rx_.eot_seen = false;
    rx_.ask = 0;
    rx_.step = RxStep::Ask;
    if (c == CAN && second_can()) throw Stop{TransferResult::CancelledByPeer};
    return false;
  }
  if (c == EOT) return eot_arrived();
  rx_.eot_seen = false;
  rx_.block.assign(1, static_cast<char>(c));
  return true;
}

// The batch rules: the file ends only when the sender repeats its EOT, each alone on a
// quiet line.
bool XmodemEngine::eot_arrived() {
  const int after = get_byte(now() + EOT_QUIET_MS);
  if (after >= 0) --in_pos_;
  rx_.step = RxStep::Ask;
  if (rx_.eot_seen) {
    if (after < 0) {
      rx_.block.assign(1, EOT);
      rx_.step = RxStep::Judge;
      return false;
    }
    rx_.eot_seen = false;
    rx_.ask = 0;
    return false;
  }
  if (after >= 0) {
    // An EOT byte among others: the rest of a damaged block, or noise. Answered at once it
    // would be a second answer to one block, and a sender that takes one answer per block
    // would then read our next ACK as the answer to its next block.
    purge();
    count_failure("noise", rules_.error_limit);
    if (!rx_.start) rx_.ask = NAK;
    return false;
  }
  rx_.eot_seen = true;
  rx_.ask = NAK;
  return false;
}

// The block's size follows from its first byte: STX brings 1024 data bytes, and a CRC takes
// one byte more than the checksum.
bool XmodemEngine::gather() {
  const std::size_t size = any_block_size(rx_.block[0], crc_);
  if (rules_.whole_reads) {
    while (rx_.block.size() < size) {
      const std::string got = read_whole(now() + rules_.gap_ms);
      if (got.empty()) break;
      rx_.block += got;
    }
    return true;
  }
  if (read_rest(rx_.block, size)) return true;
  // The rest may only be held up: it is let go by before the NAK, or it would be taken for
  // the start of the block sent again.
  purge();
  count_failure("short block", rules_.error_limit);
  if (!rx_.start) rx_.ask = NAK;
  rx_.step = RxStep::Ask;
  return false;
}

std::optional<XmodemEngine::Received> XmodemEngine::judge() {
  if (rx_.eot_seen && rx_.block == std::string(1, EOT)) return Received{true, {}};
  const BlockCheck r = check_any_block(rx_.block, rx_.expected, crc_);
  switch (r.verdict) {
    case BlockVerdict::Accepted:
      units_done_ += static_cast<int64_t>(r.data.size() / XMODEM_DATA_SIZE);
      return Received{false, std::string(r.data)};
    case BlockVerdict::EndOfFile:  // a read of a lone EOT (the plain rules)
      return Received{true, {}};
    case BlockVerdict::Cancel:
      throw Stop{TransferResult::CancelledByPeer};
    case BlockVerdict::Repeat:
      repeated();
      return std::nullopt;
    case BlockVerdict::WrongNumber:
      if (rules_.out_of_step_ends && block_is_intact(rx_.block, crc_)) {
        report("blocks out of step");
        give_up(TransferResult::TooManyErrors);
      }
      refuse(r.verdict);
      return std::nullopt;
    case BlockVerdict::Empty:
    case BlockVerdict::BadHeader:
      if (rules_.whole_reads) {
        ask_again_after(r.verdict);
        return std::nullopt;
      }
      refuse(r.verdict);
      return std::nullopt;
    default:
      refuse(r.verdict);
      return std::nullopt;
  }
}

// The sender missed our ACK: acknowledged again. The plain rules then hold for the start
// anew; the batch rules ask for the next block again only at a start.
void XmodemEngine::repeated() {
  rx_.block.clear();
  if (rules_.whole_reads) {
    events_.repeated();
    link_.send(std::string{ACK, CR});
    rx_.ask = crc_ && rx_.start ? 'C' : NAK;
  } else {
    send_byte(ACK);
    rx_.ask = rx_.start ? rx_.start_ask : 0;
  }
  rx_.step = RxStep::Ask;
}

// The plain rules: nothing came for the next block, or a header no block can have; a NAK
// with a line end, and a new wait.
void XmodemEngine::ask_again_after(BlockVerdict why) {
  ++errors_total_;
  if (why == BlockVerdict::Empty) {
    events_.timed_out();
    flush();
  } else {
    events_.bad_header();
  }
  rx_.block.clear();
  link_.send(std::string{NAK, CR});
  new_wait();
}

void XmodemEngine::refuse(BlockVerdict why) {
  if (rules_.purge_refused) purge();
  const char* what = why == BlockVerdict::WrongNumber ? "block number error" : crc_ ? "CRC error" : "checksum error";
  if (rules_.whole_reads) {
    events_.refused(why, rx_.shown);
    send_byte(NAK);
    count_failure(what, rules_.error_limit);
    rx_.step = RxStep::Next;
    return;
  }
  count_failure(what, rules_.error_limit);
  if (!rx_.start) rx_.ask = NAK;
  rx_.step = RxStep::Ask;
}

// The plain rules: after an answer, the next block is looked for in one read, and a silent
// one is a timeout.
void XmodemEngine::next_block() {
  events_.next_block();
  rx_.block.clear();
  check_cancel();
  rx_.block = read_whole(now() + rules_.gap_ms);
  rx_.step = rx_.block.empty() ? RxStep::Judge : RxStep::Gather;
}

// An accepted block: shown, stored, acknowledged, in that order, so a full disk shows at the
// block it hit and that block is not acknowledged.
void XmodemEngine::store(SinkFile& sink, const std::string& data) {
  events_.accepted(rx_.shown, data.size());
  rx_.expected = (rx_.expected + 1) & 0xFF;
  if (caller_owns_failures_) {
    sink.write(data);
  } else {
    try {
      sink.write(data);
    } catch (const DeviceError& e) {
      throw FileFault{e};
    }
  }
  ++rx_.shown;
  rx_.start = false;
  send_byte(ACK);
  events_.stored();
  error_count_ = 0;
  progress_.bytes += static_cast<int64_t>(data.size());
  ++progress_.blocks;
  report();
}

void XmodemEngine::receive_file(SinkFile& sink) {
  if (!rx_.begun) {
    crc_ = rules_.crc_start;
    begin_receive(1, crc_ ? 'C' : NAK, true, rules_.fallback);
  }
  for (;;) {
    const Received b = receive_loop();
    if (b.end_of_file) return;
    store(sink, b.data);
    begin_receive(rx_.expected, 0, false, false);
  }
}

TransferResult XmodemEngine::receive_steps(SinkFile& sink) {
  caller_owns_failures_ = true;
  try {
    receive_file(sink);
    return TransferResult::Done;
  } catch (const Stop& s) {
    return s.result;
  }
}

void XmodemEngine::resume_receive_wait() {
  in_.clear();
  in_pos_ = 0;
  rx_.block.clear();
  new_wait();
}

TransferResult XmodemEngine::receive(SinkFile& sink) {
  progress_ = {};
  errors_total_ = units_done_ = 0;
  progress_.file_name = sink.name();
  rx_ = {};
  const TransferResult r = run([&] {
    receive_file(sink);
    try {
      sink.finish(std::nullopt, 0);
    } catch (const DeviceError& e) {
      throw FileFault{e};
    }
    send_byte(ACK);
    // A sender that did not understand that ACK (a damaged byte) sends EOT again at once
    // and would wait long for an answer after we are gone: for a moment, each is answered.
    // The file is whole by now, so a line that goes away meanwhile (the sender hung up
    // once done) or the user's cancel ends only this.
    try {
      const int64_t linger = now() + EOT_QUIET_MS;
      for (int c; (c = get_byte(linger)) >= 0;) {
        if (c == EOT) send_byte(ACK);
      }
    } catch (const DeviceError&) {
    } catch (const Stop&) {
    }
  });
  if (r != TransferResult::Done) {
    try {
      sink.abandon();
    } catch (const DeviceError&) {
    }
  }
  return r;
}

}  // namespace vox::proto
