#pragma once
// XMODEM with the checksum protocol, both directions.
#include <cstdint>
#include <string>

#include "core/program.h"
#include "transfer/transfer_progress.h"

namespace vox {

// The working state of one transfer, both directions. The mark is the clock's millisecond
// count where the current wait began.
struct XmodemWork {
  std::string block_buffer;  // what the receiver collected for the block expected
  int good_blocks = 0, expected_block = 0, error_count = 0, retry_count = 0;
  bool cancel_requested = false;
  int64_t wait_mark = 0;
  // The sender's file and the block it prepares while the receiver checks the one before.
  long long file_length = 0;
  long long prepared_blocks = 0, bytes_prepared = 0;
  std::string next_block, resend_copy;
  // The file as read ahead of the blocks: one read serves many of them.
  std::string read_ahead;
  long long read_ahead_from = 0;
  bool last_block_sent = false, eot_sent = false;
  // CRC-16 blocks: asked for by the receiver's 'C' (a receive of =C asks so, a transmit
  // follows the receiver's first request); one_k: 1024-byte blocks while that much is left.
  bool crc = false, one_k = false;
  int crc_requests = 0;  // 'C's a receive of =C has sent before the first block
  // After a refused 1K block, new blocks go in 128 bytes until this many more went through
  // at the first try; resent: whether the block out now has been sent more than once.
  int small_blocks_left = 0;
  bool resent = false;
  // Ten-second silences in a row after an EOT to a CRC receiver.
  int eot_silences = 0;
  int next_record = 1;   // the receive's next record (a 1K block fills eight)
  // The CRC and 1K forms only: their progress on row 25, the errors of the whole transfer,
  // when the far end last answered (a receive: its last good block), and what made this side
  // give up, which their endings say.
  bool meter_on = false;
  ProgressMeter meter;
  int errors_seen = 0;
  int64_t heard_ms = 0;
  bool key_cancel = false, out_of_retries = false;
};

// The cancel a side sends when it gives up: a run of CANs and as many backspaces, which
// stops every sender and receiver in use and rubs the CANs out if they reach a command line.
inline constexpr int CANCEL_RUN_LENGTH = 8;
std::string cancel_run();

// Receives into receive_file_name once the receive has started (receive_active, mode
// Xmodem). Returns the transfer's working state as it ended.
XmodemWork xmodem_receive(Program& p);
// Sends the file_length bytes of transmit_file_name once the transmit has started
// (transmit_active, mode Xmodem). Returns the transfer's working state as it ended.
XmodemWork xmodem_transmit(Program& p, long long file_length);
// Ends an XMODEM transmit that recovery left behind.
void cancel_xmodem_transmit(Program& p);

}  // namespace vox
