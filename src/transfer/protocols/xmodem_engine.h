#pragma once
// The XMODEM family spoken through a TransferLink: the CRC-16 and 1K forms both ways (with
// the checksum form as a receive falls back to it or a receiver asks for it), and the
// pieces the YMODEM batch is made of. The program's own checksum XMODEM of the =X option
// does not use this engine.
//
// A receive asks with 'C' three times, 3 s apart, then with NAK every 10 s (CRC only: 'C'
// every 10 s), and gives up after ten requests. Blocks of 128 and 1024 bytes are taken;
// the first EOT is answered with NAK and only a second one, the next byte to come and
// followed by silence, ends the file, so a stray EOT from line noise or an EOT byte in a
// block whose start was lost cannot end a file early. A sender chooses CRC or checksum by the
// receiver's first request and sends 1024-byte blocks while at least 1024 bytes remain
// (with 1K asked and CRC agreed); the rest goes in 128-byte blocks, so no 1K block carries
// fill and a receiver that keeps the fill gets at most 127 bytes of it. After a 1K block
// was refused, the next blocks go in 128 bytes for a while (a noisy line).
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
// would lose step.
//
// Cancel: two CANs in a row from the peer cancel; from our side eight CANs and eight BSs
// (the BSs rub the CANs out should they reach a peer's command line), repeated when the
// peer answers within a second (it missed them), so both ends stop within about a second.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/errors.h"
#include "transfer/protocols/transfer_link.h"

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

class XmodemEngine {
 public:
  explicit XmodemEngine(TransferLink& link, XmodemOptions options = {});

  // XMODEM: one file, its blocks written whole (the fill of the last block stays: the
  // protocol does not carry the length). finish() on Done, abandon() otherwise.
  TransferResult receive(SinkFile& sink);
  TransferResult send(SourceFile& file);

  // The failure behind LineFailed or FileFailed.
  const std::optional<DeviceError>& failure() const { return failure_; }
  const TransferProgress& progress() const { return progress_; }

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
  const XmodemOptions& options() const { return options_; }

  void report(const std::string& note = {});
  TransferProgress& progress_mut() { return progress_; }
  // Sends the cancel sequence and discards what is waiting.
  void cancel_peer();

 private:
  // The next byte, or -1 when deadline passed. Throws Stop on the user's cancel.
  int get_byte(int64_t deadline);
  // Waits for a block start (SOH, STX, EOT); a CAN followed by CAN throws Stop; other
  // bytes are skipped. -1 on timeout.
  int wait_start(int64_t deadline);
  // Bytes after the first, up to size in all; false when the line went quiet first.
  bool read_rest(std::string& block, std::size_t size);
  // Reads and drops what arrives until the line has been quiet for quiet_ms, or most_ms
  // have passed; two CANs in a row among it still end the transfer.
  void discard_until_quiet(int64_t quiet_ms, int64_t most_ms);
  // Discards the rest of a bad block: until the line has been quiet for a while.
  void purge();
  // After a refusal: waits until the receiver has been quiet for NAK_SETTLE_MS and
  // forgets what it said meanwhile (the same refusal said again, stale requests).
  void settle();
  // True when a CAN follows soon (the byte after a CAN is consumed).
  bool second_can();
  // One more error: counted, shown, and the transfer ends when they outnumber the blocks
  // through by more than ERROR_ALLOWANCE.
  void count_error(const char* why);
  int64_t now() { return link_.now_ms(); }

  TransferLink& link_;
  XmodemOptions options_;
  bool crc_ = true;
  std::string in_;
  std::size_t in_pos_ = 0;
  TransferProgress progress_;
  std::optional<DeviceError> failure_;
  int64_t errors_total_ = 0;  // of the whole transfer (a YMODEM batch too)
  int64_t units_done_ = 0;    // 128-byte blocks through, a 1K block as eight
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
