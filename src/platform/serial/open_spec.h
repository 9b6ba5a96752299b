#pragma once
// The serial open specification: "COM1:300,E,7,1,CS,DS" and its option words.
#include <optional>
#include <string>
#include <string_view>

namespace vox {

// The fastest line anyone can ask for: beyond the UARTs and adapters in use, and far below
// where the number could overflow anything that computes with it.
inline constexpr int MAX_SPEED = 4000000;

struct OpenSpec {
  int port = 1;          // 1 for "COM1:", 2 for "COM2:"
  int speed = 300;       // bits per second, 1 to MAX_SPEED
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

// A line speed as typed, wherever one is typed: decimal digits only (no sign, no blanks),
// 1 to MAX_SPEED. nullopt for anything else.
std::optional<int> parse_line_speed(std::string_view digits);

// Parses a whole specification. The speed may be any from 1 to MAX_SPEED; the device refuses
// one it cannot do when the line is opened. A malformed text or an unsupported value throws
// DeviceError(ERR_BAD_FILE_NAME); the port name is checked here too (only COM1: and
// COM2:, either case).
OpenSpec parse_open_spec(std::string_view text);

}  // namespace vox
