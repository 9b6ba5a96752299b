#pragma once
// What the ZMODEM receiver and sender share: the link with the decoder in front of it, the
// user's cancel and the peer's, progress reports, and the one way an engine stops.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/errors.h"
#include "transfer/protocols/zmodem.h"
#include "transfer/protocols/zmodem_decoder.h"
#include "transfer/protocols/zmodem_header.h"
#include "transfer/protocols/zmodem_subpacket.h"

namespace vox::proto::zm {

// Thrown inside an engine to end the transfer; the engine's top level cleans up.
struct Stop {
  TransferResult result;
  std::string why;
  int device_error = 0;
};

class Wire {
 public:
  Wire(TransferLink& link, const ZmodemOptions& opt);

  // The next event, or none when deadline passes first. Stops on the user's cancel (after
  // sending the cancel sequence) and on the peer's. extend: any byte arriving pushes the
  // deadline on (data is flowing, only slowly).
  std::optional<Event> wait(int64_t deadline, bool extend = false);
  // The next event if one is already there; never blocks.
  std::optional<Event> poll();
  // The next event in what has been read already; the line is not looked at.
  std::optional<Event> pending() { return take(); }
  void push(std::string_view bytes) { dec.push(bytes); }

  void send(std::string_view bytes);
  void send_hex(const Header& h) { send(encode_hex_header(h)); }
  void send_cancel();
  // After the last ZFIN: reads the sender's "OO" so it does not reach the screen; waits at
  // most until deadline, and hands back whatever came after it (without one, all that came,
  // less the end of the ZFIN header).
  std::string over_and_out(int64_t deadline);
  int64_t now();
  // When bytes last came from the peer.
  int64_t heard_at() const { return heard_at_; }

  // Progress at most every 200 ms unless forced.
  void report(bool force = false);
  // Ends a transfer that stopped: tells the peer where it gave up (errors, silence, a file
  // it cannot write; a cancel or a line failure needs no word), records why in stats and
  // shows it. Returns the result to hand back.
  TransferResult conclude(const Stop& s, ZmodemStats& stats);
  // The file moved on: the stall limit starts again. stop_stall_clock() once the file is done.
  void progressed() { stall_at_ = now() + stall_ms(); }
  int64_t stall_ms() const { return opt.timeout_ms * opt.max_tries; }
  void stop_stall_clock() { stall_at_ = INT64_MAX; }
  // Counts an error and shows why; more than max_errors in a row without progress gives up.
  void count_error(ZmodemStats& stats, int& errors_in_row, const char* why);

  Decoder dec;
  Escaper esc;
  TransferProgress prog;
  const ZmodemOptions& opt;

 private:
  void check_cancel();
  void check_stall(int64_t t);
  std::optional<Event> take();
  TransferLink& link_;
  int64_t last_report_ = 0;
  bool reported_ = false;
  int64_t stall_at_ = INT64_MAX;
  int64_t heard_at_ = 0;
};

// Runs a call to the file store or a file, turning its failure into a Stop.
template <typename F>
auto file_op(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const DeviceError& e) {
    throw Stop{TransferResult::FileFailed, "file error " + std::to_string(e.code()), e.code()};
  }
}

}  // namespace vox::proto::zm
