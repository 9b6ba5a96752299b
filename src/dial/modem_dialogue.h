#pragma once
// What the program says to a Hayes modem and what it listens for in return. Only the redial
// loop and the hang-up wait for replies; everywhere else they arrive as received text.
#include <string>
#include <string_view>

#include "core/line_control.h"

namespace vox {

struct Program;
struct ProgramState;

// Replies the program relies on. Every test is a case-sensitive search anywhere in the text
// received so far.
inline constexpr std::string_view MODEM_OK = "OK";
inline constexpr std::string_view MODEM_BUSY = "BUSY";
inline constexpr std::string_view MODEM_NO_CARRIER = "NO CARRIER";

// What the program sends besides the dial line.
inline constexpr std::string_view MODEM_ABORT_DIAL = "A";  // any character stops a dial
inline constexpr std::string_view MODEM_ESCAPE = "+++";    // framed by guard pauses
inline constexpr std::string_view MODEM_HANG_UP = "ATH0";

// The dial line: the dialing command followed by the number as dialled (long distance
// strings included). The modem echoes it back while it dials.
std::string dial_line(const ProgramState& s);
// Sends the dial line with its line end.
void send_dial(Program& p);

// True when text holds what. Nothing has been received while text is empty, so an empty
// what (an empty connect prompt) matches only once some text has come.
bool reply_has(std::string_view text, std::string_view what);

// Everything waiting on the line, "" when nothing waits.
std::string read_waiting(Program& p);

// A tone of hz for ticks, waited out (SILENT_TONE_HZ for a silent pause of exactly ticks).
void sound(Program& p, int hz, double ticks);

}  // namespace vox
