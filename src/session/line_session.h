#pragma once
// What the terminal does with the line beyond the classic loop, each reached only by a
// command-line option: the character maps, waiting for a vanished device, the session
// log's stop notice.
#include <string>

#include "core/run_options.h"

namespace vox {

struct Program;

// Received text on its way to the screen: LFs dropped as always, or with the maps turned
// into what they ask (an LF alone starting a new line, CRs taken as LF or dropped). The
// capture has already taken the bytes as they came.
void map_received(RunOptions& run, std::string& chunk);

// What a typed key sends: Backspace as DEL, DEL as BS, Enter as LF or CR LF when asked;
// anything else (a programmable key's text) as typed.
std::string key_to_send(const CharMaps& maps, const std::string& key_text);

// The open serial line's device has vanished and the run waits for such a device.
bool line_lost(Program& p);

// Says the line is lost, waits (keys and the device's return, never spinning) until the
// same device is back and open with the same parameters, and says so. The screen, the
// capture and the settings stay as they were. Alt-X leaves as always; other keys are
// ignored, since every other command and every typed character needs the line.
void await_line_return(Program& p);

// Tells the user once when the session log has stopped (a full disk).
void report_log_stop(Program& p);

}  // namespace vox
