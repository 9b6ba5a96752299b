#pragma once
// The batch protocols of the file prompt (=Y YMODEM, =Z ZMODEM) and the ZMODEM download a
// remote starts by itself: their engines run over the program's line, keys, clock, screen
// and drives, alone like XMODEM, and end through the program's own receive and transmit
// endings.
#include <cstdint>
#include <optional>
#include <string>

namespace vox {

struct Program;

// At the prompt, before the transfer starts: a batch transmit's name (or pattern) must match
// a file; a batch receive's text before "=" names where the files go (a drive, or a
// directory on one), which must exist. Throws DeviceError as opening a file does.
void check_batch_receive_dir(Program& p, const std::string& spec);
void check_batch_transmit_files(Program& p, const std::string& spec);

// Run once receive_active / transmit_active is set with the protocol Ymodem or Zmodem;
// receive_file_name names the directory, transmit_file_name the file or pattern. Every file
// a pattern matches is sent, in the order the listing gives.
void batch_receive(Program& p);
void batch_transmit(Program& p);

// What terminal mode makes of a received chunk: the text to show (everything before a
// remote's ZRQINIT or ZFILE), and when one was found, the header and what followed it, for
// zmodem_autostart_download once the text has been shown.
struct AutostartSplit {
  std::string show;
  bool found = false;
  std::string rest;
};
// True when a chunk should be scanned: auto-start on, no transfer of any kind running.
bool zmodem_autostart_armed(const Program& p);
// Scans a chunk (empty when only time has passed). Bytes that may be the start of a header
// are held back, never for longer than 2 s: then, or when the next bytes
// show they are not one, they come back to be shown, in their place. Without auto-start
// armed, the chunk is shown as it is, after anything still held.
AutostartSplit zmodem_autostart_scan(Program& p, std::string chunk);
// When bytes are held: the time they are shown anyway.
std::optional<int64_t> zmodem_autostart_due(const Program& p);
// The bytes held, given up to be shown now (a command is about to run).
std::string zmodem_autostart_release(Program& p);
// Receives the remote's batch into the logged drive, then back to terminal mode.
void zmodem_autostart_download(Program& p, const std::string& rest);

}  // namespace vox
