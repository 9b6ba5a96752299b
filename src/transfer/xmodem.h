#pragma once
// XMODEM with the checksum protocol, both directions.
#include <cstdint>
#include <string>

#include "core/program.h"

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
  bool last_block_sent = false, eot_sent = false;
};

// Receives into receive_file_name once the receive has started (receive_active, mode
// Xmodem). Returns the transfer's working state as it ended.
XmodemWork xmodem_receive(Program& p);
// Sends the file_length bytes of transmit_file_name once the transmit has started
// (transmit_active, mode Xmodem). Returns the transfer's working state as it ended.
XmodemWork xmodem_transmit(Program& p, long long file_length);
// Ends an XMODEM transmit that recovery left behind.
void cancel_xmodem_transmit(Program& p);

}  // namespace vox
