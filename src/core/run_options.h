#pragma once
// What the command line asked of this run beyond the settings: its default line, the
// terminal's character maps, what to do when the device vanishes, the session log. Kept
// for the whole run (start-up's fresh state does not reset it) and never written to the
// defaults file by itself.
#include <optional>
#include <string>

namespace vox {

class SessionLog;

// Translations of the terminal loop, in the names other serial programs use for them.
struct CharMaps {
  bool inlcrnl = false;  // a received LF not after a CR starts a new line
  bool icrnl = false;    // a received CR is taken as LF
  bool igncr = false;    // received CRs are dropped
  bool obsdel = false;   // the Backspace key sends DEL
  bool odelbs = false;   // the DEL key sends BS
  bool ocrlf = false;    // Enter sends LF instead of CR
  bool ocrcrlf = false;  // Enter sends CR LF
  bool any() const { return inlcrnl || icrnl || igncr || obsdel || odelbs || ocrlf || ocrcrlf; }
  // What the Enter key sends.
  std::string enter() const { return ocrcrlf ? "\r\n" : ocrlf ? "\n" : "\r"; }
};

struct RunOptions {
  // This run's default line over the stored speed, parity, data bits and stop bits; each
  // one unset keeps what the defaults file says.
  std::optional<std::string> baud, parity, data_bits, stop_bits;
  // No XOFF/XON of the program's own (the device is not paced that way).
  bool no_xon_xoff = false;
  CharMaps maps;
  // Wait for a vanished serial device to come back instead of only alerting.
  bool reconnect = false;
  SessionLog* log = nullptr;  // the session log, when one is kept
  // Each line the teletype shows of what arrives starts with the time it began to arrive.
  bool screen_timestamps = false;

  // The terminal loop's memory between chunks: the last received byte shown was a CR that
  // started a new line (so an LF right after it does not start another).
  bool shown_cr_last = false;
};

}  // namespace vox
