#pragma once
// What the command line asked of this run beyond the settings: its default line, the
// terminal's character maps, what to do when the device vanishes, the session log, where
// the display and the ZMODEM transfers start. One object, set before start-up and kept
// for the whole run: start-up builds its fresh state from it (initial_state), and no
// restart after a failure resets it. Never written to the defaults file by itself.
// A RunOptions as made is a run with no options given.
#include <cstddef>
#include <optional>
#include <string>

#include "core/program_state.h"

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
  bool operator==(const CharMaps&) const = default;
};

// Which keys the host terminal's keys are: the PC's (every command key as the program has
// always had it), or those a modern terminal sends to the remote (commands on Alt-letters
// and the Ctrl-] prefix only).
enum class KeyMap { Pc, Host };

struct RunOptions {
  // This run's default line over the stored speed, parity, data bits and stop bits; each
  // one unset keeps what the defaults file says.
  std::optional<std::string> baud, parity, data_bits, stop_bits;
  // No XOFF/XON of the program's own (the device is not paced that way).
  bool no_xon_xoff = false;
  CharMaps maps;
  // Wait for a vanished serial device to come back instead of only alerting.
  bool reconnect = true;
  // COM1 is whatever serial device appears next, and again after it goes (--auto).
  bool auto_device = false;
  SessionLog* log = nullptr;  // the session log, when one is kept
  // Each line the teletype shows of what arrives starts with the time it began to arrive.
  bool screen_timestamps = false;
  // How received text is shown at start: the emulation, the hex view over it and the
  // character set (Alt-A and Alt-B change the first two while the program runs).
  Emulation emulation = Emulation::Teletype;
  bool hex_view = false;
  Charset charset = Charset::Cp437;
  // A ZMODEM download offered by the remote starts by itself in terminal mode.
  bool zmodem_autostart = true;
  // ZMODEM sends escape every control character.
  bool zmodem_escape_all = false;
  // What is typed or pasted goes out slowly: this many ms after each byte, and after each
  // CR or LF this many more (0: at once, as always). File transfers are not paced so.
  int output_delay_ms = 0;
  int output_line_delay_ms = 0;

  // Started as a console on a line (a device named alone on the command line): no title,
  // row 25 says where the line goes and how to reach the commands.
  bool console = false;
  // Nothing goes out when the line opens (no modem init string, not even its CR).
  bool quiet_open = false;
  KeyMap keys = KeyMap::Pc;
  // Esc leaves the program's own prompts and windows instead of being typed into them.
  bool esc_cancels = false;
  // Where voxline.def, voxline.key and voxline.dir are kept (core/state_files.h). Unset:
  // the current directory of the current drive, as the program's own start has them. Set:
  // that host directory, whatever the drive commands do; empty when the run keeps none,
  // with the reason in state_dir_problem.
  std::optional<std::string> state_dir;
  std::string state_dir_problem;
  // Lines of the history of rows scrolled off the top; 0 keeps none.
  std::size_t scrollback = 10000;

  // The terminal loop's memory between chunks: the last received byte shown was a CR that
  // started a new line (so an LF right after it does not start another).
  bool shown_cr_last = false;

  bool operator==(const RunOptions&) const = default;
};

// The program state a run starts in: everything fresh, with the display and the transfers
// as the run's options set them.
ProgramState initial_state(const RunOptions& run);

}  // namespace vox
