#include "transfer/xmodem.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/console_io.h"
#include "core/constants.h"
#include "core/failure.h"
#include "core/recovery.h"
#include "transfer/file_request.h"
#include "transfer/text_receive.h"
#include "transfer/text_transmit.h"
#include "transfer/protocols/xmodem_engine.h"
#include "transfer/xmodem_block.h"

namespace vox {
namespace {

// --- Timed reads, the wait mark and the cancel keys, shared by both directions ---

constexpr int64_t TEN_SECONDS_MS = 10000;
// A chunk read looks a tick apart for up to 73 ticks (about 4 seconds) before giving up;
// here it simply waits that long and returns as soon as anything arrives.
constexpr double CHUNK_WAIT_TICKS = 73;
// The retry step gives up in the tenth ten-second period of a wait.
constexpr int RETRY_LIMIT = 9;
// Errors since the last good block that make the receiver give up.
constexpr int RECEIVE_ERROR_LIMIT = 12;
// Refusals and silences of one block (or of EOT) the sender puts up with.
constexpr int TRANSMIT_ERROR_LIMIT = 12;
// Between the two CANs of a receiver's cancel: long enough for a sender that takes only a
// CAN read on its own as a cancel to have read the first one alone.
constexpr int64_t CAN_GAP_MS = 1000;
// After our cancel of a transmit: how long a receiver that talks on is answered with it
// again, and how often.
constexpr int64_t CANCEL_LINGER_MS = 1000;
constexpr int CANCEL_REPEATS = 3;

const std::string NAK_BYTE(1, NAK), ACK_BYTE(1, ACK), CAN_BYTE(1, CAN), EOT_BYTE(1, EOT);
// A receiver asking for CRC-16 blocks.
constexpr char CRC_REQUEST = 'C';
const std::string CRC_REQUEST_BYTE(1, CRC_REQUEST);
// A receive of =C asks with 'C' this many times, this far apart, before it falls back to
// the checksum and NAK, as receivers do for senders that know only the checksum.
constexpr int CRC_REQUESTS = 3;
constexpr int64_t CRC_REQUEST_MS = 3000;
// A sender of CRC blocks, after a refusal, waits as the batch engine's does (the same quiet
// line before the copy, the same run of small blocks after a refused 1K one), and at most
// this long in all.
constexpr int64_t REFUSAL_SETTLE_MS = proto::NAK_SETTLE_MS;
constexpr int64_t REFUSAL_SETTLE_LIMIT_MS = 10000;
constexpr int SMALL_BLOCKS_AFTER_REFUSAL = proto::SMALL_BLOCK_RUN;
// A CRC receiver that has acknowledged every block and then stays silent through this many
// EOTs has the whole file: lrzsz's rx, for one, flushes its line as it leaves, and on a pty
// that can throw away its last ACK before the far end has read it. Nobody is left to
// answer a further EOT, so the transmit ends as done, saying the end went unanswered.
constexpr int CRC_SILENT_EOTS = 2;

// Everything waiting on the line; when nothing is, whatever arrives within about four
// seconds; empty when nothing does. wait_first: the caller has just answered the peer (or
// read all it had), so its next bytes cannot be there yet; the wait returns at once for any
// that are, and saves a look that would find nothing.
std::string read_chunk(Program& p, int64_t wait_ms = ticks_to_ms(CHUNK_WAIT_TICKS), bool wait_first = false) {
  SerialLine& line = p.dev.line;
  const int64_t deadline = p.dev.clock.now_ms() + wait_ms;
  if (wait_first) p.dev.waiter.wait(false, true, deadline);
  for (;;) {
    if (std::size_t n = line.bytes_waiting()) return line.read(n);
    if (p.dev.clock.now_ms() >= deadline) return {};
    p.dev.waiter.wait(false, true, deadline);
  }
}

// Discards what is waiting now; does not wait for the line to go quiet.
void flush_input(Program& p) {
  SerialLine& line = p.dev.line;
  while (std::size_t n = line.bytes_waiting()) line.read(n);
}

// One key: Alt-R, Alt-T, PgUp and PgDn ask to cancel; any other key is dropped.
void check_cancel_key(Program& p, XmodemWork& w) {
  std::string k = p.dev.keys.poll_key();
  if (k.size() != 2 || k[0] != '\0') return;
  switch (static_cast<unsigned char>(k[1])) {
    case keycode::ALT_R:
    case keycode::ALT_T:
    case keycode::PG_UP:
    case keycode::PG_DN:
      w.cancel_requested = true;
      w.key_cancel = true;
      break;
    default:
      break;
  }
}

// The mark is kept on the monotonic clock: a wall clock set back or forward in the middle
// of a transfer must not stretch or cut a ten-second period.
void set_mark(Program& p, XmodemWork& w) { w.wait_mark = p.dev.clock.now_ms(); }
int64_t period_end(const XmodemWork& w) { return w.wait_mark + TEN_SECONDS_MS; }
bool ten_seconds_passed(Program& p, XmodemWork& w) { return p.dev.clock.now_ms() >= period_end(w); }

// A new wait: no cancel asked for yet, no period waited, the mark at now.
void start_wait(Program& p, XmodemWork& w) {
  w.cancel_requested = false;
  w.retry_count = 0;
  set_mark(p, w);
}

void retry_step(Program& p, XmodemWork& w) {
  if (w.retry_count < RETRY_LIMIT) {
    set_mark(p, w);
    ++w.retry_count;
  } else {
    w.cancel_requested = true;
    w.out_of_retries = true;
  }
}

// Waits until the clock reaches t, without reading the line or the keyboard.
void wait_until(Program& p, int64_t t) {
  while (p.dev.clock.now_ms() < t) p.dev.waiter.wait(false, false, t);
}
void wait_out_period(Program& p, XmodemWork& w) { wait_until(p, period_end(w)); }

// A line operation of an ending: a failure is shown by the recovery, and the ending goes
// on, since there is nothing left to resume.
template <class F>
void while_ending(Program& p, SiteNumber site, F&& f) {
  (void)guarded(p, [&] { at_site(site, f); });
}

// --- Receiving ---

enum class RxStep { Start, Holding, WaitStart, Collect, Evaluate, NextBlock };
enum class RxEnd { NotStarted, EndOfFile, CancelledByTransmitter, CancelledByReceiver };

const char* receive_error_text(BlockVerdict v) {
  switch (v) {
    case BlockVerdict::Long:
      return "**Long  Block in #";
    case BlockVerdict::WrongNumber:
      return "**Block # Error in #";
    case BlockVerdict::BadComplement:
      return "**Complement Error in #";
    case BlockVerdict::BadChecksum:
      return "**Checksum Error in #";
    default:
      return "**Short Block in #";
  }
}

// Asks for a block: 'C' while a receive of =C still wants CRC, NAK otherwise.
void send_request(Program& p, XmodemWork& w);

// Runs the receive from `step` until it ends; `step` always says where it stands, so a
// failure can resume it where the recovery says.
RxEnd receive_blocks(Program& p, RecordFile& file, RxStep& step, XmodemWork& w) {
  ProgramState& s = p.st;
  SerialLine& line = p.dev.line;
  for (;;) {
    switch (step) {
      case RxStep::Start:
        // The prompt opened the file for appending; the blocks replace whatever it held.
        if (p.capture) p.capture->close();
        p.capture.reset();
        file.create(p.dev.files, s.transfer.receive_file_name);
        file.gather_writes();
        print_line(p, "===RECEIVE FILE WITH XMODEM===");
        print_line(p);
        set_xmodem_frame(p);
        w.block_buffer.clear();
        w.good_blocks = 1;
        w.expected_block = 1;
        w.error_count = 0;
        w.next_record = 1;
        w.crc = p.st.transfer.receive_protocol == Protocol::Crc;
        w.crc_requests = 0;
        w.meter_on = w.crc;
        w.heard_ms = p.dev.clock.now_ms();
        step = RxStep::Holding;
        break;

      case RxStep::Holding:
        print_line(p, "***Holding for Start...");
        flush_input(p);
        send_request(p, w);
        step = RxStep::WaitStart;
        break;

      case RxStep::WaitStart:
        start_wait(p, w);
        for (;;) {
          // While a receive of =C still asks for CRC it asks again sooner.
          const bool asking_crc = w.crc && w.good_blocks == 1;
          std::string got = asking_crc ? read_chunk(p, CRC_REQUEST_MS) : read_chunk(p);
          check_cancel_key(p, w);
          if (w.cancel_requested) return RxEnd::CancelledByReceiver;
          if (!got.empty() && (got[0] == SOH || got[0] == STX || got[0] == EOT || got[0] == CAN)) {
            w.block_buffer += got;
            break;
          }
          // Silence or noise: ask again, once per period.
          flush_input(p);
          if (asking_crc && w.crc_requests >= CRC_REQUESTS) w.crc = false;  // a checksum sender
          send_request(p, w);
          if (!asking_crc) wait_out_period(p, w);
          retry_step(p, w);
        }
        step = RxStep::Collect;
        break;

      case RxStep::Collect:
        // The block's size follows from its first byte: STX brings 1024 data bytes, and a
        // CRC takes one byte more than the checksum.
        while (w.block_buffer.size() < any_block_size(w.block_buffer[0], w.crc)) {
          std::string got = read_chunk(p, ticks_to_ms(CHUNK_WAIT_TICKS), true);
          if (got.empty()) break;
          w.block_buffer += got;
        }
        step = RxStep::Evaluate;
        break;

      case RxStep::Evaluate: {
        const BlockCheck c = check_any_block(w.block_buffer, w.expected_block, w.crc);
        switch (c.verdict) {
          case BlockVerdict::Accepted:
            w.heard_ms = p.dev.clock.now_ms();
            // The rate counts from the first block: what came after it, over the time since.
            if (w.meter_on && w.good_blocks == 1)
              w.meter.start_file(p, s.transfer.receive_file_name, static_cast<int64_t>(c.data.size()));
            print(p, "Received Block #");  // two pieces: no string built a block
            print(p, number_text(w.good_blocks));
            w.expected_block = (w.expected_block + 1) % 256;
            // A 1K block's eight records go to the file in one write.
            file.write_records(w.next_record, c.data);
            w.next_record += static_cast<int>((c.data.size() + XMODEM_DATA_SIZE - 1) / XMODEM_DATA_SIZE);
            ++w.good_blocks;
            line.write(ACK_BYTE);
            print_line(p, "- verified");
            w.error_count = 0;
            step = RxStep::NextBlock;
            break;
          case BlockVerdict::Repeat:
            print_line(p, "**Requesting Next Block");
            line.write_line(ACK_BYTE);
            w.block_buffer.clear();
            step = RxStep::Holding;
            break;
          case BlockVerdict::EndOfFile:
            return RxEnd::EndOfFile;
          case BlockVerdict::Cancel:
            return RxEnd::CancelledByTransmitter;
          case BlockVerdict::Empty:
            ++w.errors_seen;
            print_line(p, "***Timeout");
            flush_input(p);
            line.write_line(NAK_BYTE);
            step = RxStep::WaitStart;
            break;
          case BlockVerdict::BadHeader:
            ++w.errors_seen;
            print_line(p, "**Error in SOH");
            w.block_buffer.clear();
            line.write_line(NAK_BYTE);
            step = RxStep::WaitStart;
            break;
          default:
            print_line(p, receive_error_text(c.verdict) + number_text(w.good_blocks));
            ++w.errors_seen;
            line.write(NAK_BYTE);
            if (++w.error_count >= RECEIVE_ERROR_LIMIT) return RxEnd::CancelledByReceiver;
            step = RxStep::NextBlock;
            break;
        }
        break;
      }

      case RxStep::NextBlock: {
        if (w.meter_on && w.good_blocks > 1) {
          w.meter.set_protocol(w.crc ? "XMODEM-CRC" : "XMODEM");  // a =C receive may have fallen back
          w.meter.show(p, static_cast<int64_t>(w.next_record - 1) * XMODEM_DATA_SIZE, -1, w.errors_seen);
        }
        w.block_buffer.clear();
        check_cancel_key(p, w);
        if (w.cancel_requested) return RxEnd::CancelledByReceiver;
        std::string got = read_chunk(p, ticks_to_ms(CHUNK_WAIT_TICKS), true);
        if (got.empty()) {
          step = RxStep::Evaluate;  // an empty buffer: the timeout
          break;
        }
        w.block_buffer += got;
        step = RxStep::Collect;
        break;
      }
    }
  }
}

void send_request(Program& p, XmodemWork& w) {
  if (w.crc && w.good_blocks == 1) {
    ++w.crc_requests;
    p.dev.line.write(CRC_REQUEST_BYTE);
  } else {
    p.dev.line.write(NAK_BYTE);
  }
}

// The added forms say why this side gave up; the checksum form keeps its own words.
std::string receiver_gave_up(Program& p, const XmodemWork& w) {
  if (!w.meter_on || w.key_cancel) return "***Cancelled by Receiver";
  if (w.error_count >= RECEIVE_ERROR_LIMIT) return "***Too many errors - cancelled";
  if (w.out_of_retries) return no_answer_text(p.dev.clock.now_ms() - w.heard_ms);
  return "***Cancelled by Receiver";
}

void end_xmodem_receive(Program& p, RecordFile& file, RxEnd how, const XmodemWork& w) {
  switch (how) {
    case RxEnd::NotStarted:
      break;
    case RxEnd::EndOfFile:
      print_line(p, "***End of File - verified");
      while_ending(p, XMODEM_RECEIVE, [&] { p.dev.line.write(ACK_BYTE); });
      break;
    case RxEnd::CancelledByTransmitter:
      print_line(p, "***Cancelled by Transmitter");
      break;
    case RxEnd::CancelledByReceiver:
      print_line(p, receiver_gave_up(p, w));
      // Senders that guard against line noise stop only on CANs in a row, and keep sending
      // blocks after a single one; a sender that wants a lone CAN has taken the first as
      // the cancel by the time the run comes.
      while_ending(p, XMODEM_RECEIVE, [&] {
        p.dev.line.write(CAN_BYTE);
        wait_until(p, p.dev.clock.now_ms() + CAN_GAP_MS);
        p.dev.line.write(cancel_run());
        flush_input(p);
      });
      break;
  }
  while_ending(p, XMODEM_RECEIVE, [&] {
    file.close();
    restore_line_frame(p);
  });
  if (w.meter_on && how != RxEnd::EndOfFile && how != RxEnd::NotStarted)
    tell_kept(p, p.st.transfer.receive_file_name);
  end_receive(p);
}

// --- Transmitting ---

enum class TxStep { Start, Holding, WaitNak, Send, AwaitReply, Reply, Resend, Eot };
enum class TxEnd { Finished, CancelledByReceiver, CancelledByTransmitter };

// How much of the file one read brings in for the blocks to come.
constexpr std::size_t READ_AHEAD_BYTES = 16 * 1024;

// n bytes of the file from offset, NUL bytes past its end.
std::string file_bytes(Program& p, XmodemWork& w, long long offset, std::size_t n) {
  const long long have_end = w.read_ahead_from + static_cast<long long>(w.read_ahead.size());
  if (offset < w.read_ahead_from || offset + static_cast<long long>(n) > have_end) {
    w.read_ahead = p.transmit_file->read_bytes(static_cast<std::uint64_t>(offset), std::max(n, READ_AHEAD_BYTES));
    w.read_ahead_from = offset;
  }
  const auto at = static_cast<std::size_t>(offset - w.read_ahead_from);
  std::string out = at < w.read_ahead.size() ? w.read_ahead.substr(at, n) : std::string();
  out.resize(n, '\0');
  return out;
}

// Reads and builds the next block while the receiver is still checking the one before.
void prepare_block(Program& p, XmodemWork& w) {
  // 1K blocks go while a whole one is left, so none carries filling; the tail goes in
  // 128-byte blocks.
  const bool big = w.crc && w.one_k && w.small_blocks_left == 0 &&
                   w.file_length - w.bytes_prepared >= static_cast<long long>(XMODEM_1K_DATA_SIZE);
  const std::size_t size = big ? XMODEM_1K_DATA_SIZE : XMODEM_DATA_SIZE;
  std::string data = file_bytes(p, w, w.bytes_prepared, size);
  ++w.prepared_blocks;
  w.bytes_prepared += static_cast<long long>(size);
  // Past the end of the file the block is filled with NUL bytes.
  if (w.bytes_prepared > w.file_length)
    data.resize(size - static_cast<std::size_t>(w.bytes_prepared - w.file_length));
  w.next_block = w.crc ? build_crc_block(static_cast<long>(w.prepared_blocks), data, big)
                       : XmodemBlock::build(static_cast<long>(w.prepared_blocks), data).bytes;
}

// The CRC and 1K forms answer a CRC receiver (lrzsz's rx -c, boot loaders), which reads a
// noisy line differently from the checksum receivers the plain sender was made for: it may
// refuse one block twice, and it cancels with a run of CANs. The plain form stays as it is.
enum class CrcAnswer { None, Ack, Nak, Cancel };
CrcAnswer crc_answer(const std::string& a) {
  if (a == CAN_BYTE || a.find(std::string(2, CAN)) != std::string::npos) return CrcAnswer::Cancel;
  for (auto it = a.rbegin(); it != a.rend(); ++it) {
    if (*it == ACK) return CrcAnswer::Ack;
    if (*it == NAK) return CrcAnswer::Nak;
  }
  return CrcAnswer::None;
}

// Waits for the line to go quiet after a refusal, dropping what comes; nullopt when the
// copy may go.
std::optional<TxEnd> settle_after_refusal(Program& p, XmodemWork& w) {
  SerialLine& line = p.dev.line;
  const int64_t limit = p.dev.clock.now_ms() + REFUSAL_SETTLE_LIMIT_MS;
  int64_t quiet_from = p.dev.clock.now_ms();
  for (;;) {
    if (std::size_t n = line.bytes_waiting()) {
      if (crc_answer(line.read(n)) == CrcAnswer::Cancel) return TxEnd::CancelledByReceiver;
      quiet_from = p.dev.clock.now_ms();
    }
    check_cancel_key(p, w);
    if (w.cancel_requested) return TxEnd::CancelledByTransmitter;
    const int64_t until = std::min(quiet_from + REFUSAL_SETTLE_MS, limit);
    if (p.dev.clock.now_ms() >= until) return std::nullopt;
    p.dev.waiter.wait(true, true, until);
  }
}

// A refused 1K block: it is sent again as it was (the receiver may hold part of it), but
// the blocks after it go in 128 bytes for a while, each far likelier to pass a noisy line.
void fall_back_to_small_blocks(Program& p, XmodemWork& w) {
  if (!w.one_k || w.resend_copy.size() != XMODEM_1K_DATA_SIZE + 5) return;
  w.small_blocks_left = SMALL_BLOCKS_AFTER_REFUSAL;
  if (!w.last_block_sent && w.next_block.size() == XMODEM_1K_DATA_SIZE + 5) {
    --w.prepared_blocks;
    w.bytes_prepared -= static_cast<long long>(XMODEM_1K_DATA_SIZE);
    prepare_block(p, w);
  }
}

TxEnd send_blocks(Program& p, TxStep& step, XmodemWork& w) {
  SerialLine& line = p.dev.line;
  // Right after something went out its answer is not there yet: the first look for it is a
  // wait (which returns at once for anything already there, a key too), not a read that
  // finds nothing and a key check before the same wait.
  bool wait_first = false;
  for (;;) {
    switch (step) {
      case TxStep::Start:
        print_line(p, "===TRANSMIT FILE WITH XMODEM===");
        print_line(p);
        set_xmodem_frame(p);
        w.prepared_blocks = 0;
        w.bytes_prepared = 0;
        w.error_count = 0;
        w.last_block_sent = false;
        w.eot_sent = false;
        w.next_block.clear();
        w.resend_copy.clear();
        w.crc = false;
        w.one_k = p.st.transfer.transmit_protocol == Protocol::OneK;
        w.meter_on = w.one_k;
        w.meter.set_protocol("XMODEM-1K");
        prepare_block(p, w);
        step = TxStep::Holding;
        break;

      case TxStep::Holding:
        print_line(p, "***Holding for Start...");
        flush_input(p);
        start_wait(p, w);
        w.heard_ms = p.dev.clock.now_ms();
        step = TxStep::WaitNak;
        break;

      case TxStep::WaitNak:
        // Byte by byte: noise before the receiver's first NAK is skipped.
        for (;;) {
          if (line.bytes_waiting() > 0) {
            const std::string b = line.read(1);
            if (b == NAK_BYTE) break;
            if (b == CRC_REQUEST_BYTE) {
              // The receiver wants CRC-16: the first block is built again in that form.
              w.crc = true;
              w.prepared_blocks = 0;
              w.bytes_prepared = 0;
              prepare_block(p, w);
              break;
            }
            if (b == CAN_BYTE) return TxEnd::CancelledByReceiver;
            continue;
          }
          check_cancel_key(p, w);
          if (w.cancel_requested) return TxEnd::CancelledByTransmitter;
          if (ten_seconds_passed(p, w))
            retry_step(p, w);
          else
            p.dev.waiter.wait(true, true, period_end(w));
        }
        w.heard_ms = p.dev.clock.now_ms();
        step = TxStep::Send;
        break;

      case TxStep::Send:
        if (w.meter_on) {
          if (w.prepared_blocks == 1) w.meter.start_file(p, p.st.transfer.transmit_file_name, 0);
          // What the blocks before this one carried: all acknowledged.
          const long long size = w.next_block.size() == XMODEM_1K_DATA_SIZE + 5 ? XMODEM_1K_DATA_SIZE : XMODEM_DATA_SIZE;
          w.meter.show(p, std::min(w.bytes_prepared - size, w.file_length), w.file_length, w.errors_seen);
        }
        w.resend_copy = w.next_block;
        w.resent = false;
        print(p, "Sending Block #");
        print(p, number_text(static_cast<long>(w.prepared_blocks)));
        line.write(w.resend_copy);
        if (w.bytes_prepared < w.file_length)
          prepare_block(p, w);
        else
          w.last_block_sent = true;
        step = TxStep::AwaitReply;
        break;

      case TxStep::AwaitReply:
        start_wait(p, w);
        wait_first = true;
        step = TxStep::Reply;
        break;

      case TxStep::Reply:
        for (;;) {
          if (wait_first) {
            wait_first = false;
            p.dev.waiter.wait(true, true, period_end(w));
          }
          if (std::size_t n = line.bytes_waiting()) {
            // The answer is what arrived, taken as a whole; a CRC receiver's by its last
            // ACK or NAK, and a run of CANs is its cancel.
            std::string answer = line.read(n);
            w.heard_ms = p.dev.clock.now_ms();
            if (w.crc) {
              switch (crc_answer(answer)) {
                case CrcAnswer::Ack: answer = ACK_BYTE; break;
                case CrcAnswer::Nak: answer = NAK_BYTE; break;
                case CrcAnswer::Cancel: answer = CAN_BYTE; break;
                case CrcAnswer::None: break;
              }
            }
            if (answer == ACK_BYTE) {
              if (w.small_blocks_left > 0 && !w.resent && !w.eot_sent) --w.small_blocks_left;
              w.error_count = 0;
              print_line(p, "- verified ");
              if (!w.last_block_sent)
                step = TxStep::Send;
              else if (!w.eot_sent)
                step = TxStep::Eot;
              else
                return TxEnd::Finished;
              break;
            }
            if (answer == NAK_BYTE) {
              w.eot_silences = 0;
              if (++w.error_count > TRANSMIT_ERROR_LIMIT) return TxEnd::CancelledByTransmitter;
              if (w.crc) {
                if (!w.eot_sent) fall_back_to_small_blocks(p, w);
                if (w.small_blocks_left > 0 && w.resend_copy.size() != XMODEM_1K_DATA_SIZE + 5)
                  w.small_blocks_left = SMALL_BLOCKS_AFTER_REFUSAL;
                if (std::optional<TxEnd> end = settle_after_refusal(p, w)) return *end;
              }
              step = w.eot_sent ? TxStep::Eot : TxStep::Resend;
              break;
            }
            if (answer == CAN_BYTE) return TxEnd::CancelledByReceiver;
            continue;
          }
          check_cancel_key(p, w);
          if (w.cancel_requested) return TxEnd::CancelledByTransmitter;
          if (!ten_seconds_passed(p, w)) {
            p.dev.waiter.wait(true, true, period_end(w));
            continue;
          }
          retry_step(p, w);
          if (w.cancel_requested) return TxEnd::CancelledByTransmitter;
          if (w.crc && w.eot_sent && ++w.eot_silences >= CRC_SILENT_EOTS) {
            print_line(p);
            print_line(p, "***End Marker not acknowledged; every block was");
            return TxEnd::Finished;
          }
          step = w.eot_sent ? TxStep::Eot : TxStep::Resend;
          break;
        }
        break;

      case TxStep::Resend:
        ++w.errors_seen;
        if (++w.error_count > TRANSMIT_ERROR_LIMIT) return TxEnd::CancelledByTransmitter;
        print_line(p);
        print(p, "***Re-sending block...");
        line.write(w.resend_copy);
        w.resent = true;
        step = TxStep::AwaitReply;
        break;

      case TxStep::Eot:
        line.write(EOT_BYTE);
        print(p, "***Sending End Marker ");
        w.eot_sent = true;
        step = TxStep::AwaitReply;
        break;
    }
  }
}

void close_transmit_file(Program& p) {
  if (p.transmit_file) while_ending(p, XMODEM_TRANSMIT, [&] { p.transmit_file->close(); });
}

// The cancel of a transmit. A receiver that read the run together with the end of a block
// may drop it with the rest of its input once it has answered the block (receivers that
// flush after every ACK do): whatever it says within a second gets the run again.
void send_cancel_run(Program& p) {
  p.dev.line.write(cancel_run());
  const int64_t end = p.dev.clock.now_ms() + CANCEL_LINGER_MS;
  for (int repeats = 0; repeats < CANCEL_REPEATS;) {
    const int64_t left = end - p.dev.clock.now_ms();
    if (left <= 0) return;
    const std::string got = read_chunk(p, left);
    if (got.empty()) return;
    if (got.find_first_not_of(std::string{CAN, BS}) != std::string::npos) {
      p.dev.line.write(cancel_run());
      ++repeats;
    }
  }
}

// The added forms say why this side gave up; the checksum form keeps its own words.
std::string transmitter_gave_up(Program& p, const XmodemWork* w) {
  if (!w || !w->meter_on || w->key_cancel) return "***Cancelled by Transmitter";
  const int64_t silent = p.dev.clock.now_ms() - w->heard_ms;
  if (w->out_of_retries || (w->error_count > TRANSMIT_ERROR_LIMIT && silent >= DEAD_LINE_MS))
    return no_answer_text(silent);
  if (w->error_count > TRANSMIT_ERROR_LIMIT) return "***Too many errors - cancelled";
  return "***Cancelled by Transmitter";
}

void end_xmodem_transmit(Program& p, TxEnd how, const XmodemWork* w) {
  switch (how) {
    case TxEnd::Finished:
      close_transmit_file(p);
      finish_transmit(p);
      break;
    case TxEnd::CancelledByReceiver:
      print_line(p);
      print_line(p, "***Cancelled by Receiver");
      close_transmit_file(p);
      terminate_transmit(p);
      break;
    case TxEnd::CancelledByTransmitter:
      print_line(p);
      print_line(p, transmitter_gave_up(p, w));
      close_transmit_file(p);
      while_ending(p, XMODEM_TRANSMIT, [&] { send_cancel_run(p); });
      terminate_transmit(p);
      break;
  }
}

}  // namespace

std::string cancel_run() { return std::string(CANCEL_RUN_LENGTH, CAN) + std::string(CANCEL_RUN_LENGTH, BS); }

XmodemWork xmodem_receive(Program& p) {
  XmodemWork w;
  RecordFile file;
  RxStep step = RxStep::Start;
  RxEnd how = RxEnd::NotStarted;
  for (;;) {
    int code = 0;
    Resume r = guarded(p, [&] {
      try {
        at_site(XMODEM_RECEIVE, [&] { how = receive_blocks(p, file, step, w); });
      } catch (const DeviceError& e) {
        code = e.code();
        throw;
      }
    });
    if (r == Resume::None) break;
    const bool started = step != RxStep::Start;
    // A line error, or bytes lost to an overrun (which the recovery answers with XOFF and
    // would otherwise send to the top of the terminal loop): what was collected is
    // suspect, and the protocol repairs it. Wait for the next block start.
    if (started && (r == Resume::XmodemReceiveWait || (code == ERR_COMM_OVERFLOW && r == Resume::TerminalLoopTop))) {
      w.block_buffer.clear();
      step = RxStep::WaitStart;
      continue;
    }
    if (r == Resume::XmodemReceiveCancel && started) {
      how = RxEnd::CancelledByReceiver;
      break;
    }
    // The recovery chose a point outside the transfer (the top of the terminal loop, a
    // step of start-up), or the receive could not even start: it cannot go on, so it ends
    // here the way a cancel from this side does, and the chosen point follows.
    end_xmodem_receive(p, file, started ? RxEnd::CancelledByReceiver : RxEnd::NotStarted, w);
    if (r == Resume::XmodemReceiveWait || r == Resume::XmodemReceiveCancel) return w;
    pass_on(r);
  }
  end_xmodem_receive(p, file, how, w);
  return w;
}

XmodemWork xmodem_transmit(Program& p, long long file_length) {
  XmodemWork w;
  w.file_length = file_length;
  TxStep step = TxStep::Start;
  TxEnd how = TxEnd::Finished;
  for (;;) {
    Resume r = guarded(p, [&] { at_site(XMODEM_TRANSMIT, [&] { how = send_blocks(p, step, w); }); });
    if (r == Resume::None) break;
    if (r != Resume::XmodemTransmitReply) pass_on(r);  // the terminal loop cancels what is left
    // A line error: go back to reading the receiver's answer; before any block went out,
    // the answer awaited is the first NAK. A transfer that could not even set itself up
    // gives up rather than try again at once.
    if (step == TxStep::Start) {
      how = TxEnd::CancelledByTransmitter;
      break;
    }
    if (!w.resend_copy.empty())
      step = TxStep::Reply;
    else if (step != TxStep::WaitNak)
      step = TxStep::Holding;
  }
  end_xmodem_transmit(p, how, &w);
  return w;
}

void cancel_xmodem_transmit(Program& p) { end_xmodem_transmit(p, TxEnd::CancelledByTransmitter, nullptr); }

}  // namespace vox
