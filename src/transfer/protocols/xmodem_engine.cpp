#include "transfer/protocols/xmodem_engine.h"

#include <algorithm>

#include "core/constants.h"
#include "transfer/xmodem_block.h"

namespace vox::proto {

XmodemEngine::XmodemEngine(TransferLink& link, XmodemOptions options) : link_(link), options_(options) {
  if (options_.max_errors < 1) options_.max_errors = 1;
}

// --- Reading the line ---

int XmodemEngine::get_byte(int64_t deadline) {
  for (;;) {
    if (in_pos_ < in_.size()) return static_cast<unsigned char>(in_[in_pos_++]);
    if (link_.cancel_requested()) throw Stop{TransferResult::CancelledByUs};
    const int64_t t = now();
    if (t >= deadline) return -1;
    // Never wait long in one piece, so the user's cancel is seen whatever the link does.
    in_ = link_.receive(std::min(deadline, t + CANCEL_POLL_MS), 4096);
    in_pos_ = 0;
  }
}

bool XmodemEngine::second_can() {
  const int c = get_byte(now() + CAN_GAP_MS);
  if (c == CAN) return true;
  if (c >= 0) --in_pos_;  // not ours to take
  return false;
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
    const int c = get_byte(now() + BYTE_GAP_MS);
    if (c < 0) return false;
    block.push_back(static_cast<char>(c));
  }
  return true;
}

void XmodemEngine::discard_until_quiet(int64_t quiet_ms, int64_t most_ms) {
  const int64_t end = now() + most_ms;
  int previous = -1;
  for (;;) {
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

void XmodemEngine::count_error(const char* why) {
  ++progress_.errors;
  ++errors_total_;
  report(why);
  // A line that spoils more blocks than get through would take many times the file's
  // time, and the far end may give up long before: end it while both still listen.
  if (errors_total_ > ERROR_ALLOWANCE + units_done_) {
    report("too many errors for the blocks through");
    throw Stop{TransferResult::TooManyErrors};
  }
}

void XmodemEngine::report(const std::string& note) {
  if (!note.empty()) progress_.note = note;
  link_.progress(progress_);
}

// --- Receiving ---

XmodemEngine::Received XmodemEngine::receive_block(int expected, char request, bool start, bool allow_fallback) {
  int errors = 0;
  int requests = 0;
  // What a start asks with when the line is silent: the request given, or NAK once the
  // receive has fallen back to the checksum. `ask` is what goes out next (0: nothing,
  // the sender has its answer); a silence always sets it again, so a receive never
  // waits without asking and ends after its requests.
  char start_ask = request ? request : NAK;
  char ask = request;
  bool eot_seen = false;
  auto fail = [&](const char* why) {
    count_error(why);
    if (++errors >= options_.max_errors) throw Stop{TransferResult::TooManyErrors};
    if (!start) ask = NAK;
  };
  for (;;) {
    if (ask) send_byte(ask);
    int64_t wait = REQUEST_MS;
    if (start && ask) {
      ++requests;
      if (ask == 'C' && requests <= CRC_REQUESTS) wait = CRC_REQUEST_MS;
    }
    // After a first EOT only an EOT that comes next, alone, ends the file: an EOT met
    // among other bytes (a block whose SOH was lost, noise) is data or noise.
    int c = eot_seen ? get_byte(now() + wait) : wait_start(now() + wait);
    if (eot_seen && c >= 0 && c != EOT && c != SOH && c != STX) {
      eot_seen = false;
      ask = 0;
      if (c == CAN && second_can()) throw Stop{TransferResult::CancelledByPeer};
      continue;
    }
    if (c < 0) {
      if (start && !eot_seen) {
        if (requests >= START_REQUESTS) throw Stop{TransferResult::TimedOut};
        if (start_ask == 'C' && requests >= CRC_REQUESTS && allow_fallback) {
          start_ask = NAK;
          crc_ = false;
        }
        ask = start_ask;
        report("waiting for the sender");
      } else {
        fail("timeout");
        ask = NAK;
      }
      continue;
    }
    if (c == EOT) {
      // The file ends only when the sender repeats its EOT, each alone on a quiet line.
      const int after = get_byte(now() + EOT_QUIET_MS);
      if (after >= 0) --in_pos_;
      if (eot_seen) {
        if (after < 0) return {true, {}};
        eot_seen = false;
        ask = 0;
        continue;
      }
      if (after >= 0) {
        // An EOT byte among others: the rest of a damaged block, or noise. Answered at
        // once it would be a second answer to one block, and a sender that takes one
        // answer per block would then read our next ACK as the answer to its next block.
        purge();
        fail("noise");
        continue;
      }
      eot_seen = true;
      ask = NAK;
      continue;
    }
    eot_seen = false;
    std::string block(1, static_cast<char>(c));
    if (!read_rest(block, any_block_size(static_cast<char>(c), crc_))) {
      // The rest may only be held up: it is let go by before the NAK, or it would be
      // taken for the start of the block sent again.
      purge();
      fail("short block");
      continue;
    }
    const BlockCheck r = check_any_block(block, expected, crc_);
    switch (r.verdict) {
      case BlockVerdict::Accepted:
        units_done_ += static_cast<int64_t>(r.data.size() / XMODEM_DATA_SIZE);
        return {false, std::string(r.data)};
      case BlockVerdict::Repeat:
        // The sender missed our ACK: acknowledge again; at a start ask for the next again.
        send_byte(ACK);
        ask = start ? start_ask : 0;
        continue;
      case BlockVerdict::WrongNumber:
        if (block_is_intact(block, crc_)) {
          report("blocks out of step");
          throw Stop{TransferResult::TooManyErrors};
        }
        purge();
        fail("block number error");
        continue;
      default:
        purge();
        fail(crc_ ? "CRC error" : "checksum error");
        continue;
    }
  }
}

TransferResult XmodemEngine::receive(SinkFile& sink) {
  progress_ = {};
  errors_total_ = units_done_ = 0;
  progress_.file_name = sink.name();
  crc_ = true;
  const TransferResult r = run([&] {
    int expected = 1;
    bool start = true;
    for (;;) {
      Received b = receive_block(expected, start ? 'C' : 0, start, !options_.crc_only);
      if (b.end_of_file) break;
      try {
        sink.write(b.data);
      } catch (const DeviceError& e) {
        throw FileFault{e};
      }
      send_byte(ACK);
      expected = (expected + 1) & 0xFF;
      start = false;
      progress_.bytes += static_cast<int64_t>(b.data.size());
      ++progress_.blocks;
      report();
    }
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

// --- Sending ---

void XmodemEngine::wait_request() {
  const int64_t deadline = now() + SENDER_START_MS;
  for (;;) {
    const int c = get_byte(deadline);
    if (c < 0) throw Stop{TransferResult::TimedOut};
    if (c == 'C' || c == NAK) {
      crc_ = c == 'C';
      break;
    }
    if (c == CAN && second_can()) throw Stop{TransferResult::CancelledByPeer};
  }
  // Requests repeated while we were getting ready are old news; answering them would
  // re-send a block the receiver already has.
  in_.erase(0, in_pos_);
  in_pos_ = 0;
  in_.erase(std::remove_if(in_.begin(), in_.end(), [](char c) { return c == 'C' || c == NAK; }), in_.end());
}

std::string XmodemEngine::make_block(long number, std::string_view data, bool one_k) const {
  if (crc_) return build_crc_block(number, data, one_k, options_.fill);
  if (one_k) return build_checksum_1k_block(number, data, options_.fill);
  std::string padded(data.substr(0, XMODEM_DATA_SIZE));
  padded.resize(XMODEM_DATA_SIZE, options_.fill);
  return XmodemBlock::build(number, padded).bytes;
}

int XmodemEngine::send_block(const std::string& block, bool first, int silent_end) {
  int errors = 0;
  int silences = 0;
  for (;;) {
    link_.send(block);
    const int64_t deadline = now() + REQUEST_MS;
    const char* why = "no answer";
    bool refused = false;
    for (;;) {
      const int c = get_byte(deadline);
      if (c < 0) break;
      if (c == ACK) {
        units_done_ += block.size() >= XMODEM_1K_BLOCK_SIZE - 1 ? 8 : 1;
        return errors;
      }
      // Before the first block is through, a receiver repeats its 'C' for a bad block.
      if (c == NAK || (first && c == 'C')) {
        why = "NAK";
        refused = true;
        break;
      }
      if (c == CAN && second_can()) throw Stop{TransferResult::CancelledByPeer};
    }
    if (refused) {
      silences = 0;
    } else if (silent_end > 0 && ++silences >= silent_end) {
      report("no answer to the last block");
      return errors;
    }
    count_error(why);
    if (++errors >= options_.max_errors) throw Stop{TransferResult::TooManyErrors};
    if (refused) settle();
  }
}

void XmodemEngine::settle() {
  discard_until_quiet(NAK_SETTLE_MS, REQUEST_MS);
  // What came meanwhile belongs to the same refusal.
  in_.clear();
  in_pos_ = 0;
}

void XmodemEngine::send_eot() {
  int tries = 0;
  for (;;) {
    send_byte(EOT);
    const int64_t deadline = now() + REQUEST_MS;
    for (;;) {
      const int c = get_byte(deadline);
      if (c < 0 || c == NAK) break;
      if (c == ACK) return;
      if (c == CAN && second_can()) throw Stop{TransferResult::CancelledByPeer};
    }
    // Many receivers refuse the first EOT on purpose; later refusals are errors.
    if (++tries > 1) count_error("end not acknowledged");
    if (tries > options_.max_errors) throw Stop{TransferResult::TooManyErrors};
  }
}

void XmodemEngine::send_data(SourceFile& file, bool one_k) {
  const int64_t size = file.size();
  int64_t offset = 0;
  long number = 1;
  // On a noisy line a 1K block is damaged far more often than a 128-byte one (with one
  // byte in a thousand hit, two times in three against one in eight), and one block
  // refused max_errors times ends the transfer. So once a 1K block was refused, new blocks
  // go in 128 bytes until SMALL_BLOCK_RUN of them in a row went through at the first try.
  // A block sent again keeps its size: the receiver may have taken it already.
  int small_run = -1;  // 128-byte blocks through at the first try; -1 while sending 1K
  while (offset < size) {
    const bool big = one_k && crc_ && small_run < 0 && size - offset >= static_cast<int64_t>(XMODEM_1K_DATA_SIZE);
    std::string data;
    try {
      data = file.read(offset, big ? XMODEM_1K_DATA_SIZE : XMODEM_DATA_SIZE);
    } catch (const DeviceError& e) {
      throw FileFault{e};
    }
    if (data.empty()) break;  // the file got shorter: it ends here
    const int refusals = send_block(make_block(number, data, big), number == 1);
    if (big && refusals > 0) {
      small_run = 0;
    } else if (small_run >= 0) {
      small_run = refusals > 0 ? 0 : small_run + 1;
      if (small_run >= SMALL_BLOCK_RUN) small_run = -1;
    }
    offset += static_cast<int64_t>(data.size());
    ++number;
    progress_.bytes = offset;
    ++progress_.blocks;
    report();
  }
  send_eot();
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
