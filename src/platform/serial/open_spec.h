#pragma once
// The serial open specification: "COM1:300,E,7,1,CS,DS" and its option words.
#include <string>
#include <string_view>

namespace vox {

struct OpenSpec {
  int port = 1;          // 1 for "COM1:", 2 for "COM2:"
  int speed = 300;       // one of 75 110 150 300 600 1200 1800 2400 4800 9600 19200
  char parity = 'E';     // N E O M S (upper case)
  int data_bits = 7;     // 4..8
  int stop_bits = 1;     // 1 or 2
  bool raise_rts = true; // RS: do not raise RTS (also makes the CTS wait 0)
  int cts_ms = 1000;     // CSn: wait at most n ms for CTS before a write times out; 0 = do not check
  int dsr_ms = 1000;     // DSn
  int cd_ms = 0;         // CDn; without the word carrier is not checked
  bool lf_after_cr = false;     // LF
  bool report_parity = false;   // PE
  bool operator==(const OpenSpec&) const = default;
};

// Parses a whole specification. A malformed text or an unsupported value throws
// DeviceError(ERR_BAD_FILE_NAME); the port name is checked here too (only COM1: and
// COM2:, either case).
OpenSpec parse_open_spec(std::string_view text);

}  // namespace vox
