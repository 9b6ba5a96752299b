#pragma once
// The XMODEM family spoken through a TransferLink: one block loop each way for every form
// the program speaks, the plain checksum XMODEM of the file prompt (=X) with its CRC and 1K
// additions (=C, =K), and the forms behind the YMODEM batch (the CRC-16 and 1K forms both
// ways, with the checksum form as a receive falls back to it or a receiver asks for it).
// What differs between them is an XmodemRules value; what a form shows as it goes comes
// through XmodemEvents, so the engine knows no screen.
//
// The batch rules. A receive asks with 'C' three times, 3 s apart, then with NAK every 10 s
// (CRC only: 'C' every 10 s), and gives up after ten requests. Blocks of 128 and 1024 bytes
// are taken; the first EOT is answered with NAK and only a second one, the next byte to
// come and followed by silence, ends the file, so a stray EOT from line noise or an EOT
// byte in a block whose start was lost cannot end a file early. A sender chooses CRC or
// checksum by the receiver's first request and sends 1024-byte blocks while at least 1024
// bytes remain (with 1K asked and CRC agreed); the rest goes in 128-byte blocks, so no 1K
// block carries fill and a receiver that keeps the fill gets at most 127 bytes of it.
// After a 1K block was refused, the next blocks go in 128 bytes for a while (a noisy line).
//
// Either side gives up after max_errors failures of one block in a row, and when the
// errors of the whole transfer outnumber the blocks through by more than ERROR_ALLOWANCE:
// on a line that bad the file would take many times its time, and ending it is kinder.
//
// Many senders and receivers take exactly one answer for each block they send, so every
// block gets one answer at most: a receiver lets the rest of a damaged or held-up block go
// by (the line quiet for a second) before its NAK, the first EOT is answered only when it
// came alone, and a sender answers a refusal with one copy once the receiver has gone
// quiet. A second answer would be read as the answer to the next block, and the two ends
// would lose step; so the sender, too, drops what the receiver said before a block or an
// EOT goes out (a second ACK said with the first, a request repeated) and takes for its
// answer only what comes after it.
//
// Cancel: two CANs in a row from the peer cancel; from our side eight CANs and eight BSs
// (the BSs rub the CANs out should they reach a peer's command line), repeated when the
// peer answers within a second (it missed them), so both ends stop within about a second.
//
// The plain rules (the file prompt's form) read the line a read at a time and take what a
// read brings as a whole: a block is what the reads gathered (more than a block is a long
// block), an answer is a read that is exactly ACK, NAK or CAN, a lone EOT the end and a lone
// CAN the cancel. Its waits come in ten-second periods, ten of them before it gives up; its
// errors count against the last good block, and the prompt's endings (the last ACK, our
// cancel) are its own. Its CRC and 1K additions take a CRC receiver's answer by its last ACK
// or NAK and wait for a quiet line after a refusal, as the batch sender does.
#include <cstdint>
#include <optional>
#include <string>

#include "core/constants.h"
#include "platform/base/errors.h"
#include "transfer/protocols/transfer_link.h"
#include "transfer/xmodem_block.h"

namespace vox::proto {

struct XmodemOptions {
  bool crc_only = false;  // receive: ask with 'C' only, never fall back to the checksum
  bool one_k = false;     // transmit: 1024-byte blocks (with CRC only)
  char fill = '\x1a';     // fills the last block of a transmit (SUB, the usual end mark)
  int max_errors = 10;    // failures of one block (or of the start) in a row before giving up
};

// Timing, in milliseconds of the link's clock.
inline constexpr int64_t CRC_REQUEST_MS = 3000;  // between the first requests with 'C'
inline constexpr int CRC_REQUESTS = 3;           // 'C's before falling back to NAK
inline constexpr int START_REQUESTS = 10;        // requests in all before giving up
inline constexpr int64_t REQUEST_MS = 10000;     // a receiver's wait for a block, a sender's for an answer
inline constexpr int64_t SENDER_START_MS = 60000;  // a sender's wait for the first request
inline constexpr int64_t BYTE_GAP_MS = 2000;       // longest pause inside a block
inline constexpr int64_t CAN_GAP_MS = 1000;        // the second CAN of a cancel comes within this
inline constexpr int64_t EOT_QUIET_MS = 1000;      // silence after the EOT that ends a file
inline constexpr int64_t PURGE_QUIET_MS = 1000;    // silence that ends the discarding of a bad block
inline constexpr int64_t PURGE_MAX_MS = 10000;     // longest discarding before answering anyway
// A sender answers a refused block only once the receiver has been quiet this long: a
// receiver that drains a damaged block until the line has been quiet for a second may
// refuse once more for the rest of it, and a copy sent at the first refusal would run into
// that drain and be refused in turn, again and again.
inline constexpr int64_t NAK_SETTLE_MS = 1500;
// After a 1K block was refused, 128-byte blocks until this many in a row went through at
// the first try.
inline constexpr int SMALL_BLOCK_RUN = 32;
// A transfer gives up once its errors outnumber its 128-byte blocks through (a 1K block
// counts eight) by more than this.
inline constexpr int64_t ERROR_ALLOWANCE = 10;
inline constexpr int64_t CANCEL_POLL_MS = 200;     // the user's cancel is looked at this often
inline constexpr int CANCEL_RUN = 8;
inline constexpr int64_t CANCEL_LINGER_MS = 1000;  // after our cancel, a peer that talks on hears it again
// The plain form: a read waits about four seconds (73 clock ticks of the PC) for its first
// byte; a wait is counted in ten-second periods and gives up in the tenth.
inline constexpr int64_t PLAIN_READ_MS = 4011;
inline constexpr int PLAIN_PERIODS = 10;
// Errors since the last good block that make a plain receiver give up, and the errors of
// one block beyond which a plain sender does.
inline constexpr int PLAIN_ERROR_LIMIT = 12;
// A plain CRC sender whose EOT meets this many silent periods in a row after every block was
// acknowledged has reached a receiver that left (lrzsz's rx flushes its line as it goes).
inline constexpr int PLAIN_SILENT_EOTS = 2;

// How a form reads the line, answers and counts. batch() is the engine's own; plain() the
// file prompt's.
struct XmodemRules {
  // Blocks and answers are what a read brought, taken whole; otherwise byte by byte, what
  // follows left for the next step (and the first EOT refused, only a second one alone
  // ending the file).
  bool whole_reads = false;
  bool crc_start = true;        // a receive asks with 'C' first
  bool fallback = true;         // a receive asking with 'C' falls back to NAK
  // (whole_reads) Once CRC is agreed, the peer is a CRC receiver or sender: an answer is the
  // last ACK or NAK of a read, a run of CANs a cancel, a refused block goes again once the
  // line is quiet, and an EOT meeting silence twice has reached a receiver that left.
  bool crc_additions = false;
  int64_t gap_ms = BYTE_GAP_MS;  // longest pause inside a block
  int64_t look_ms = REQUEST_MS;  // a silent wait for a block asks again after this, in its period
  int periods = START_REQUESTS;  // silent periods (requests at a start) before giving up
  bool purge_refused = true;     // the rest of a damaged block goes by before its NAK
  bool out_of_step_ends = true;  // an intact block of another number ends the transfer
  bool error_allowance = true;   // errors of the whole transfer against the blocks through
  bool settle_refusal = true;    // a refused block goes again once the receiver is quiet
  int error_limit = 10;          // a receiver's failures of one block in a row that end it
  int send_error_limit = 10;     // a sender's
  bool count_resends = false;    // a copy sent again is a failure of its own (a refusal costs two)
  int64_t sender_start_ms = SENDER_START_MS;  // a sender's wait for the first request
  char fill = '\x1a';
  bool one_k = false;

  static XmodemRules batch(const XmodemOptions& o);
  // crc: a receive asks for CRC first (=C); one_k: a transmit sends 1K blocks (=K).
  static XmodemRules plain(bool crc, bool one_k);
};

// What the loops tell as they go, for a form that shows its steps. Every call has a default
// that does nothing; the batch forms show progress through the link instead.
class XmodemEvents {
 public:
  virtual ~XmodemEvents() = default;
  // Receiving. shown: the number of the block expected, counted from 1 through the file.
  virtual void holding() {}                            // asking for a (first) block anew
  virtual void accepted(long /*shown*/, std::size_t /*bytes*/) {}  // before it is stored
  virtual void stored() {}                             // stored and acknowledged
  virtual void refused(vox::BlockVerdict /*why*/, long /*shown*/) {}
  virtual void repeated() {}                           // the block before came again
  virtual void timed_out() {}                          // nothing came for the next block
  virtual void bad_header() {}
  virtual void next_block() {}                         // waiting for the next block
  // Sending.
  virtual void sending(long /*number*/, int64_t /*acknowledged_bytes*/) {}
  virtual void acknowledged() {}
  virtual void resending() {}
  virtual void end_marker() {}
  virtual void end_unanswered() {}
};

class XmodemEngine {
 public:
  explicit XmodemEngine(TransferLink& link, XmodemOptions options = {});
  XmodemEngine(TransferLink& link, const XmodemRules& rules, XmodemEvents& events);

  // XMODEM: one file, its blocks written whole (the fill of the last block stays: the
  // protocol does not carry the length). finish() on Done, abandon() otherwise.
  TransferResult receive(SinkFile& sink);
  TransferResult send(SourceFile& file);

  // The loops alone, for a caller that owns the endings (the file prompt): line and file
  // failures go on to the caller, and calling again resumes where the loop stood, or where
  // resume_receive_wait() or resume_send_reply() put it. A receive returns Done at the end of the file, unanswered; a
  // send at the receiver's last ACK. A form that gives up returns without the cancel.
  TransferResult receive_steps(SinkFile& sink);
  TransferResult send_steps(SourceFile& file);
  // The send has read its first block (a failure before that leaves nothing to resume).
  bool send_begun() const { return tx_.begun; }
  // After a line failure: a receive waits for the next block start; a send reads the
  // answer to what went out last (before anything went out, it holds for the request).
  void resume_receive_wait();
  void resume_send_reply();

  // The failure behind LineFailed or FileFailed.
  const std::optional<DeviceError>& failure() const { return failure_; }
  const TransferProgress& progress() const { return progress_; }

  // Why this side gave up (TooManyErrors or TimedOut with the plain rules, which report
  // every give-up of this side as CancelledByUs).
  bool out_of_periods() const { return gave_up_ == TransferResult::TimedOut; }
  bool out_of_errors() const { return gave_up_ == TransferResult::TooManyErrors; }
  // The plain count: errors since the last good block (receive) or of the block (send).
  int error_count() const { return error_count_; }
  int expected_block() const { return rx_.expected; }
  int64_t errors_total() const { return errors_total_; }

  // --- For the batch protocol on top (YMODEM) ---

  // Thrown inside the engine to end a transfer with a result (caught by run()).
  struct Stop {
    TransferResult result;
  };
  // A file operation failed (caught by run() as FileFailed).
  struct FileFault {
    DeviceError error;
  };
  // Runs body, turning Stop, FileFault and a line's DeviceError into results; sends the
  // cancel sequence when this side gives up.
  template <typename Body>
  TransferResult run(Body&& body);

  // Receiver: the next block with number `expected` (or the end of a file). `request` is
  // sent first (NAK, ACK is not sent here) when not 0. Deals with repeats, errors, the
  // double EOT and the peer's cancel itself.
  struct Received {
    bool end_of_file = false;
    std::string data;  // 128 or 1024 bytes
  };
  // start: this is the first block of a transfer (or of a YMODEM block 0): `request` is
  // repeated as receivers ask for a start, with the fall back to NAK when allowed.
  Received receive_block(int expected, char request, bool start, bool allow_fallback);
  void send_byte(char c);

  // Sender: waits for a receiver's request ('C' or NAK) and takes CRC or checksum from it.
  void wait_request();
  // Sends one block and waits for its ACK, re-sending on NAK or silence. Returns the
  // number of tries that failed before the ACK. silent_end: this many silent periods in a
  // row also end it (0: never), for a last block that a receiver may answer as it leaves.
  int send_block(const std::string& block, bool first, int silent_end = 0);
  // Sends EOT until it is acknowledged.
  void send_eot();
  // The blocks of a file from number 1 on, after the receiver's request came.
  void send_data(SourceFile& file, bool one_k);
  std::string make_block(long number, std::string_view data, bool one_k) const;
  bool crc() const { return crc_; }
  void set_crc(bool on) { crc_ = on; }

  void report(const std::string& note = {});
  TransferProgress& progress_mut() { return progress_; }
  // Sends the cancel sequence and discards what is waiting.
  void cancel_peer();

 private:
  enum class RxStep { Ask, Wait, Gather, Judge, Next };
  enum class TxStep { Holding, Request, Send, Reply, Resend, Eot };
  enum class Answer { None, Ack, Nak, Cancel };
  // Where the receive loop stands; kept between calls so a failure can resume it.
  struct RxState {
    RxStep step = RxStep::Ask;
    std::string block;
    int expected = 1;
    long shown = 1;          // the block's number counted through the file, from 1
    bool start = true;       // no block taken yet (of this file, or of a batch's block 0)
    bool fallback = false;   // a start asking with 'C' may fall back to NAK
    char ask = 0;            // what the next ask sends (0: nothing)
    char start_ask = NAK;    // what a silent start asks with
    int requests = 0;        // asks at this start
    int periods = 0;         // silent periods of this wait
    int64_t period_start = 0, period_len = 0;  // the present period
    bool begun = false;
    bool eot_seen = false;   // a first EOT was refused
    int errors = 0;          // failures of this block in a row
  };
  // Where the send loop stands.
  struct TxState {
    TxStep step = TxStep::Request;
    SourceFile* file = nullptr;  // null: one block (or only the EOT) goes
    int64_t length = 0, next_from = 0;
    bool one_k = false, begun = false;
    std::string next, out;       // the block prepared next, the one out now
    long prepared = 0;           // number of the block prepared last
    int64_t offset = 0;          // file bytes covered by the blocks prepared
    bool last_out = false, eot_out = false, resent = false, with_eot = true;
    bool first = false;          // the first block of a transfer: a 'C' refuses it too
    int silent_end = 0, silences = 0;
    int small_left = 0;          // 128-byte blocks still to go after a refused 1K one
    bool first_single = false;   // send_block's block is the first of its transfer
    int periods = 0;
    int64_t period_end = 0;
    int eot_tries = 0;
    int tries = 0;               // copies of the block out now
    int64_t out_end = 0;         // file bytes through once the block out is acknowledged
  };

  // The next byte, or -1 when deadline passed. Throws Stop on the user's cancel.
  int get_byte(int64_t deadline);
  // Everything that has come, or what comes first before deadline; empty when nothing did.
  std::string read_whole(int64_t deadline);
  void flush();
  // Waits for a block start (SOH, STX, EOT); a CAN followed by CAN throws Stop; other
  // bytes are skipped. -1 on timeout.
  int wait_start(int64_t deadline);
  // Bytes after the first, up to size in all; false when the line went quiet first.
  bool read_rest(std::string& block, std::size_t size);
  // Reads and drops what arrives until the line has been quiet for quiet_ms, or most_ms
  // have passed; the peer's cancel among it still ends the transfer.
  void discard_until_quiet(int64_t quiet_ms, int64_t most_ms);
  // Discards the rest of a bad block: until the line has been quiet for a while.
  void purge();
  // After a refusal: waits until the receiver has been quiet for NAK_SETTLE_MS and
  // forgets what it said meanwhile (the same refusal said again, stale requests).
  void settle();
  // True when a CAN follows soon (the byte after a CAN is consumed).
  bool second_can();
  bool is_cancel(const std::string& read) const;
  bool crc_peer() const { return rules_.crc_additions && crc_; }
  // The user's cancel, or this side's give-up, looked at where the rules look.
  void check_cancel();
  void give_up(TransferResult why);
  // One more error: counted, shown, and the transfer ends when they outnumber the blocks
  // through by more than ERROR_ALLOWANCE.
  void count_error(const char* why);
  int64_t now() { return link_.now_ms(); }

  // Waits until deadline without taking anything off the line.
  void idle_until(int64_t deadline);
  // One failure of the block in hand: counted, and the end once they reach the limit.
  void count_failure(const char* why, int limit);

  // The receive loop and its steps.
  Received receive_loop();
  void receive_file(SinkFile& sink);
  void begin_receive(int expected, char request, bool start, bool allow_fallback);
  void ask();
  void send_request();
  void new_wait();
  bool wait_for_start();
  bool start_arrived(int c);
  void silence();
  bool eot_arrived();
  bool gather();
  std::optional<Received> judge();
  void repeated();
  void refuse(vox::BlockVerdict why);
  void ask_again_after(vox::BlockVerdict why);
  void next_block();
  void store(SinkFile& sink, const std::string& data);

  // The send loop and its steps.
  bool send_loop();
  void begin_send(SourceFile* file, bool with_eot, bool one_k);
  void holding();
  void take_request();
  // Drops what the receiver said before the block or EOT about to go out (its cancel ends
  // the transfer instead).
  void forget_old_answers();
  void send_out();
  bool prepare();
  std::string file_span(int64_t offset, std::size_t n);
  bool reply();
  Answer next_answer(int64_t deadline);
  Answer whole_answer(const std::string& read) const;
  bool answered(Answer a);
  bool silent_reply();
  void refused_reply();
  void eot_unanswered();
  void fall_back_to_small_blocks();
  void resend();
  void send_eot_step();
  void new_reply_wait();

  TransferLink& link_;
  XmodemOptions options_;
  XmodemRules rules_;
  XmodemEvents default_events_;
  XmodemEvents& events_;
  bool crc_ = true;
  std::string in_;
  std::size_t in_pos_ = 0;
  std::string ahead_;  // the sender's file read ahead of its blocks
  int64_t ahead_from_ = 0;
  TransferProgress progress_;
  std::optional<DeviceError> failure_;
  int64_t errors_total_ = 0;  // of the whole transfer (a YMODEM batch too)
  int64_t units_done_ = 0;    // 128-byte blocks through, a 1K block as eight
  int error_count_ = 0;       // the plain count
  TransferResult gave_up_ = TransferResult::Done;
  bool giving_up_ = false;  // (plain) this side has given up: it stops at its next look
  bool caller_owns_failures_ = false;  // line and file failures go on to the caller
  RxState rx_;
  TxState tx_;
};

template <typename Body>
TransferResult XmodemEngine::run(Body&& body) {
  try {
    body();
    return TransferResult::Done;
  } catch (const Stop& s) {
    if (s.result == TransferResult::CancelledByUs || s.result == TransferResult::TooManyErrors ||
        s.result == TransferResult::TimedOut) {
      try {
        cancel_peer();
      } catch (const DeviceError&) {
      }
    }
    return s.result;
  } catch (const FileFault& f) {
    failure_ = f.error;
    try {
      cancel_peer();
    } catch (const DeviceError&) {
    }
    return TransferResult::FileFailed;
  } catch (const DeviceError& e) {
    failure_ = e;
    return TransferResult::LineFailed;
  }
}

}  // namespace vox::proto
