#pragma once
// XMODEM with the checksum protocol, both directions.
#include <cstdint>
#include <string>

#include "core/program.h"
#include "transfer/transfer_progress.h"

namespace vox {

// What the program keeps of one transfer, both directions, beside the engine's own state:
// the figures its screens and endings show.
struct XmodemWork {
  int expected_block = 1;  // the block number a receive expected next, as it ended
  int error_count = 0;     // errors since the last good block (receive) or of the block (send)
  long long file_length = 0;
  int next_record = 1;     // the receive's next record (a 1K block fills eight)
  long good_blocks = 1;    // the receive's next block, counted from 1 through the file
  bool crc = false;
  // The CRC and 1K forms only: their progress on row 25, the errors of the whole transfer,
  // when the far end last answered (a receive: its last good block), and what made this side
  // give up, which their endings say.
  bool meter_on = false;
  ProgressMeter meter;
  int64_t errors_seen = 0;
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
