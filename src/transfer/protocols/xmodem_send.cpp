// The send loop of the XMODEM engine, for every form: wait for the receiver's request, send
// a block (the next one is read and built while the receiver checks it), read the answer,
// send the block again or the next one, and end with EOT.
#include <algorithm>

#include "core/constants.h"
#include "transfer/protocols/xmodem_engine.h"

namespace vox::proto {

namespace {
// How much of a file one read brings in for the blocks to come.
constexpr std::size_t READ_AHEAD_BYTES = 16 * 1024;
constexpr std::size_t READ_MAX = 64 * 1024;
}  // namespace

void XmodemEngine::begin_send(SourceFile* file, bool with_eot, bool one_k) {
  tx_ = {};
  tx_.file = file;
  tx_.with_eot = with_eot;
  tx_.one_k = one_k;
  tx_.length = file ? file->size() : 0;
  error_count_ = 0;
  ahead_.clear();
  ahead_from_ = 0;
}

bool XmodemEngine::send_loop() {
  for (;;) {
    switch (tx_.step) {
      case TxStep::Holding:
        holding();
        break;
      case TxStep::Request:
        take_request();
        tx_.step = TxStep::Send;
        break;
      case TxStep::Send:
        send_out();
        break;
      case TxStep::Reply:
        if (reply()) return true;
        break;
      case TxStep::Resend:
        resend();
        break;
      case TxStep::Eot:
        send_eot_step();
        break;
    }
  }
}

// The plain rules: said, and what is waiting dropped, before the wait for the request.
void XmodemEngine::holding() {
  events_.holding();
  flush();
  tx_.period_end = now() + rules_.sender_start_ms;
  tx_.step = TxStep::Request;
}

void XmodemEngine::wait_request() {
  tx_.period_end = now() + rules_.sender_start_ms;
  take_request();
}

// Byte by byte: noise before the receiver's first request is skipped. Requests repeated
// while we were getting ready are old news, and go with the rest of what the receiver said
// before the block does (forget_old_answers): answering them would send again a block the
// receiver has not even seen yet.
void XmodemEngine::take_request() {
  for (;;) {
    const int c = get_byte(tx_.period_end);
    if (c < 0) give_up(TransferResult::TimedOut);
    if (c == 'C' || c == NAK) {
      const bool was = crc_;
      crc_ = c == 'C';
      // A block read before the request is built again in the form asked for.
      if (tx_.file && tx_.prepared == 1 && tx_.out.empty() && crc_ != was) {
        tx_.prepared = 0;
        tx_.offset = 0;
        prepare();
      }
      break;
    }
    if (c == CAN && (rules_.whole_reads || second_can())) throw Stop{TransferResult::CancelledByPeer};
  }
}

// A receiver answers a block once it has it, so whatever it said before a block (or an EOT)
// goes out answers something before: a second ACK of the block before (a duplicate, or
// noise that reads as one), the rest of an answer, a request repeated. Taken for the answer
// to what goes out now, such an ACK would move us on past a block the receiver may never
// have had, one block ahead of it from then on (its NAK of the next block would then bring
// the block after, or an EOT count as acknowledged). So it goes, what was read and not used
// and what is waiting now, except the receiver's cancel: a cancel in it ends the transfer
// here, and a CAN at its end stays for the answer, which may bring the second.
void XmodemEngine::forget_old_answers() {
  bool can_last = false;  // the byte looked at last was a CAN
  // True when the bytes hold the cancel, taken as the answers are: by the plain rules a
  // read as a whole, else two CANs in a row, across the join of the two pieces too.
  const auto cancel_in = [&](std::string_view old) {
    if (old.empty()) return false;
    if (rules_.whole_reads) return is_cancel(std::string(old));
    const bool two = (can_last && old.front() == CAN) || old.find(std::string(2, CAN)) != std::string_view::npos;
    can_last = old.back() == CAN;
    return two;
  };
  const bool left = cancel_in(std::string_view(in_).substr(std::min(in_pos_, in_.size())));
  std::string().swap(in_);  // what a long read of noise brought goes now
  in_pos_ = 0;
  if (left || cancel_in(link_.receive(now(), READ_MAX))) throw Stop{TransferResult::CancelledByPeer};
  if (can_last) in_ = std::string(1, CAN);
}

std::string XmodemEngine::make_block(long number, std::string_view data, bool one_k) const {
  if (crc_) return build_crc_block(number, data, one_k, rules_.fill);
  if (one_k) return build_checksum_1k_block(number, data, rules_.fill);
  std::string padded(data.substr(0, XMODEM_DATA_SIZE));
  padded.resize(XMODEM_DATA_SIZE, rules_.fill);
  return XmodemBlock::build(number, padded).bytes;
}

std::string XmodemEngine::file_span(int64_t offset, std::size_t n) {
  const int64_t have_end = ahead_from_ + static_cast<int64_t>(ahead_.size());
  if (offset < ahead_from_ || offset + static_cast<int64_t>(n) > have_end) {
    if (caller_owns_failures_) {
      ahead_ = tx_.file->read(offset, std::max(n, READ_AHEAD_BYTES));
    } else {
      try {
        ahead_ = tx_.file->read(offset, std::max(n, READ_AHEAD_BYTES));
      } catch (const DeviceError& e) {
        throw FileFault{e};
      }
    }
    ahead_from_ = offset;
  }
  const auto at = static_cast<std::size_t>(offset - ahead_from_);
  return at < ahead_.size() ? ahead_.substr(at, n) : std::string();
}

// Reads and builds the next block; false when the file has ended sooner than its length
// said. 1K blocks go while a whole one is left, so none carries filling; the tail goes in
// 128-byte blocks. The plain rules send the length they were given, filling what the file
// no longer holds, and at least one block.
bool XmodemEngine::prepare() {
  const bool big = tx_.one_k && crc_ && tx_.small_left == 0 &&
                   tx_.length - tx_.offset >= static_cast<int64_t>(XMODEM_1K_DATA_SIZE);
  const std::size_t size = big ? XMODEM_1K_DATA_SIZE : XMODEM_DATA_SIZE;
  std::string data = file_span(tx_.offset, size);
  if (tx_.offset + static_cast<int64_t>(data.size()) > tx_.length)
    data.resize(static_cast<std::size_t>(std::max<int64_t>(tx_.length - tx_.offset, 0)));
  if (data.empty() && !rules_.whole_reads) return false;
  ++tx_.prepared;
  tx_.next_from = tx_.offset;
  tx_.offset += rules_.whole_reads ? static_cast<int64_t>(size) : static_cast<int64_t>(data.size());
  tx_.next = make_block(tx_.prepared, data, big);
  tx_.begun = true;
  return true;
}

void XmodemEngine::new_reply_wait() {
  tx_.period_end = now() + REQUEST_MS;
  tx_.step = TxStep::Reply;
}

void XmodemEngine::send_out() {
  forget_old_answers();
  tx_.out = tx_.next;
  tx_.first = tx_.file ? tx_.prepared == 1 : tx_.first_single;
  tx_.resent = false;
  tx_.silences = 0;
  tx_.tries = 0;
  events_.sending(tx_.prepared, std::min(tx_.next_from, tx_.length));
  link_.send(tx_.out);
  // The next block is made ready while the receiver checks this one.
  if (tx_.file && tx_.offset < tx_.length && prepare()) {
    tx_.out_end = tx_.next_from;
  } else {
    tx_.last_out = true;
    tx_.out_end = std::min(tx_.offset, tx_.length);
  }
  new_reply_wait();
}

bool XmodemEngine::reply() {
  const Answer a = next_answer(tx_.period_end);
  return a == Answer::None ? silent_reply() : answered(a);
}

// A CRC receiver answers a block it drained twice, and cancels with a run of CANs; the
// plain receiver's answer is a read that is exactly one byte.
XmodemEngine::Answer XmodemEngine::whole_answer(const std::string& read) const {
  if (is_cancel(read)) return Answer::Cancel;
  if (crc_peer()) {
    for (auto it = read.rbegin(); it != read.rend(); ++it) {
      if (*it == ACK) return Answer::Ack;
      if (*it == NAK) return Answer::Nak;
    }
    return Answer::None;
  }
  if (read == std::string(1, ACK)) return Answer::Ack;
  if (read == std::string(1, NAK)) return Answer::Nak;
  return Answer::None;
}

XmodemEngine::Answer XmodemEngine::next_answer(int64_t deadline) {
  if (!rules_.whole_reads) {
    for (;;) {
      const int c = get_byte(deadline);
      if (c < 0) return Answer::None;
      if (c == ACK) return Answer::Ack;
      // Before the first block is through, a receiver repeats its 'C' for a bad block.
      if (c == NAK || (tx_.first && c == 'C')) return Answer::Nak;
      if (c == CAN && second_can()) return Answer::Cancel;
    }
  }
  for (;;) {
    std::string got;
    if (in_pos_ < in_.size()) {
      got = in_.substr(in_pos_) + link_.receive(now(), READ_MAX);
      in_.clear();
      in_pos_ = 0;
    } else {
      got = link_.receive(deadline, READ_MAX);
    }
    if (!got.empty()) {
      if (const Answer a = whole_answer(got); a != Answer::None) return a;
      continue;  // anything else is no answer
    }
    check_cancel();
    if (now() >= deadline) return Answer::None;
  }
}

bool XmodemEngine::answered(Answer a) {
  if (a == Answer::Cancel) throw Stop{TransferResult::CancelledByPeer};
  if (a == Answer::Nak) {
    refused_reply();
    return false;
  }
  if (!tx_.eot_out) {
    units_done_ += tx_.out.size() >= XMODEM_1K_BLOCK_SIZE - 1 ? 8 : 1;
    if (tx_.small_left > 0 && !tx_.resent) --tx_.small_left;
  }
  error_count_ = 0;
  events_.acknowledged();
  if (tx_.file && !tx_.eot_out) {
    progress_.bytes = tx_.out_end;
    ++progress_.blocks;
    report();
  }
  if (!tx_.last_out) {
    tx_.step = TxStep::Send;
  } else if (!tx_.eot_out && tx_.with_eot) {
    tx_.step = TxStep::Eot;
  } else {
    return true;
  }
  return false;
}

void XmodemEngine::refused_reply() {
  tx_.silences = 0;
  if (tx_.eot_out && !rules_.whole_reads) {
    eot_unanswered();
    return;
  }
  if (rules_.count_resends) {
    // Counted here and again when the copy goes.
    if (++error_count_ >= rules_.send_error_limit) give_up(TransferResult::TooManyErrors);
  } else {
    count_failure("NAK", rules_.send_error_limit);
  }
  if (rules_.settle_refusal || crc_peer()) {
    if (!tx_.eot_out) fall_back_to_small_blocks();
    settle();
  }
  tx_.step = tx_.eot_out ? TxStep::Eot : TxStep::Resend;
}

// Many receivers refuse the first EOT on purpose; later refusals, and silences, are errors.
void XmodemEngine::eot_unanswered() {
  if (++tx_.eot_tries > 1) count_error("end not acknowledged");
  if (tx_.eot_tries > rules_.send_error_limit) give_up(TransferResult::TooManyErrors);
  tx_.step = TxStep::Eot;
}

bool XmodemEngine::silent_reply() {
  if (tx_.eot_out && rules_.whole_reads) {
    // The plain rules send an unanswered EOT again and again; a CRC receiver that took
    // every block and then stays silent has left with the file.
    if (crc_peer() && ++tx_.silences >= PLAIN_SILENT_EOTS) {
      events_.end_unanswered();
      return true;
    }
    tx_.step = TxStep::Eot;
    return false;
  }
  if (tx_.eot_out) {
    eot_unanswered();
    return false;
  }
  if (tx_.silent_end > 0 && ++tx_.silences >= tx_.silent_end) {
    report("no answer to the last block");
    return true;
  }
  if (!rules_.count_resends) count_failure("no answer", rules_.send_error_limit);
  tx_.step = TxStep::Resend;
  return false;
}

// On a noisy line a 1K block is damaged far more often than a 128-byte one (with one byte
// in a thousand hit, two times in three against one in eight), and one block refused too
// often ends the transfer. So once a 1K block was refused, new blocks go in 128 bytes
// until SMALL_BLOCK_RUN of them went through at the first try; the block prepared already
// is built again small. A block sent again keeps its size: the receiver may hold part of it.
void XmodemEngine::fall_back_to_small_blocks() {
  const bool big_out = tx_.out.size() >= XMODEM_1K_BLOCK_SIZE - 1;
  if (!tx_.one_k || !big_out) {
    if (tx_.small_left > 0) tx_.small_left = SMALL_BLOCK_RUN;
    return;
  }
  tx_.small_left = SMALL_BLOCK_RUN;
  if (!tx_.last_out && tx_.next.size() >= XMODEM_1K_BLOCK_SIZE - 1) {
    --tx_.prepared;
    tx_.offset -= static_cast<int64_t>(XMODEM_1K_DATA_SIZE);
    prepare();
    tx_.out_end = tx_.next_from;
  }
}

void XmodemEngine::settle() {
  discard_until_quiet(NAK_SETTLE_MS, REQUEST_MS);
  // What came meanwhile belongs to the same refusal.
  in_.clear();
  in_pos_ = 0;
}

void XmodemEngine::resend() {
  forget_old_answers();
  if (rules_.count_resends) {
    ++errors_total_;
    if (++error_count_ >= rules_.send_error_limit) give_up(TransferResult::TooManyErrors);
    events_.resending();
  }
  link_.send(tx_.out);
  tx_.resent = true;
  ++tx_.tries;
  new_reply_wait();
}

void XmodemEngine::send_eot_step() {
  forget_old_answers();
  send_byte(EOT);
  events_.end_marker();
  tx_.eot_out = true;
  new_reply_wait();
}

int XmodemEngine::send_block(const std::string& block, bool first, int silent_end) {
  begin_send(nullptr, false, false);
  tx_.next = block;
  tx_.first_single = first;
  tx_.silent_end = silent_end;
  tx_.step = TxStep::Send;
  send_loop();
  return tx_.tries;
}

void XmodemEngine::send_eot() {
  begin_send(nullptr, true, false);
  tx_.last_out = true;
  tx_.step = TxStep::Eot;
  send_loop();
}

void XmodemEngine::send_data(SourceFile& file, bool one_k) {
  begin_send(&file, true, one_k);
  if (tx_.length > 0 && prepare()) {
    tx_.step = TxStep::Send;
  } else {
    tx_.last_out = true;
    tx_.step = TxStep::Eot;
  }
  send_loop();
}

TransferResult XmodemEngine::send_steps(SourceFile& file) {
  caller_owns_failures_ = true;
  try {
    if (!tx_.begun) {
      crc_ = false;
      begin_send(&file, true, rules_.one_k);
      prepare();
      tx_.step = TxStep::Holding;
    }
    send_loop();
    return TransferResult::Done;
  } catch (const Stop& s) {
    return s.result;
  }
}

void XmodemEngine::resume_send_reply() {
  in_.clear();
  in_pos_ = 0;
  if (!tx_.out.empty()) {
    tx_.step = TxStep::Reply;
  } else if (tx_.step != TxStep::Request) {
    tx_.step = TxStep::Holding;
  }
}

TransferResult XmodemEngine::send(SourceFile& file) {
  progress_ = {};
  errors_total_ = units_done_ = 0;
  progress_.file_name = file.name();
  progress_.total = file.size();
  return run([&] {
    wait_request();
    send_data(file, options_.one_k);
  });
}

}  // namespace vox::proto
