#pragma once
// ZMODEM: receive and send a batch of files through a TransferLink. Both ends stream with
// CRC-32 frames when the peer can, escape every control character they send, recover from
// line errors by going back to the last good position, and never wait without a deadline.
#include <cstdint>
#include <string>
#include <string_view>

#include "transfer/protocols/transfer_link.h"

namespace vox::proto {

struct ZmodemOptions {
  int64_t timeout_ms = 10000;   // silence before we ask again
  int max_tries = 10;           // unanswered requests before giving up; a file that gets
                                // no further for max_tries timeouts is given up too
  int max_errors = 20;          // errors in a row without progress before giving up
  std::size_t block = 1024;     // data subpacket length we send (halved after errors, down to 32)
  std::size_t window = 32768;   // bytes sent and not yet acknowledged, at most (far less
                                // after errors, growing back as acknowledgements come)
  std::size_t ack_every = 8192; // a ZCRCQ asks for an acknowledgement this often
  bool escape_controls = true;  // sending: escape every control character
  bool ask_escape_controls = false;  // receiving: ask the sender to escape them too
  bool offer_resume = false;    // sending: let the receiver continue a partial file
  bool send_rz_command = true;  // sending: "rz\r" first, which starts a remote receiver
};

struct ZmodemStats {
  int files_done = 0;
  int files_skipped = 0;
  int errors = 0;
  std::string message;  // why it ended, for the screen, when not Done
  int device_error = 0; // the DeviceError code behind LineFailed or FileFailed
  std::string after_end; // receiving: what the line brought after the sender's last "OO"
                         // (the remote's next prompt), for the screen
};

// Receives until the sender ends the batch. already: bytes the caller read before starting
// (the remote's ZRQINIT that auto-start saw, and whatever followed it).
TransferResult zmodem_receive(TransferLink& link, FileStore& store, const ZmodemOptions& opt = {},
                              std::string_view already = {}, ZmodemStats* stats = nullptr);

// Sends every file the store hands out.
TransferResult zmodem_send(TransferLink& link, FileStore& store, const ZmodemOptions& opt = {},
                           ZmodemStats* stats = nullptr);

}  // namespace vox::proto
