#pragma once
// What the terminal shows of received text: the teletype (every byte its glyph), or the
// ANSI emulation on rows 1-24, in its VT host's or its bulletin-board art's flavour; any of
// them behind the UTF-8 decoder with --charset utf8.
// Over either, the hex view shows the bytes as they arrive and interprets none of them.
// Also the keys the ANSI mode sends for keys that have no command.
#include <optional>
#include <string>
#include <string_view>

#include "core/program_state.h"

namespace vox {

struct Program;

// The name the remote is told for each mode (the modem's telnet terminal-type answer).
inline constexpr std::string_view TELETYPE_TERMINAL_TYPE = "DUMB";
inline constexpr std::string_view ANSI_TERMINAL_TYPE = "ANSI";

// Either flavour of the ANSI emulation.
bool ansi_mode(const Program& p);

// Alt-A: the teletype, the ANSI mode, the ANSI-BBS mode and round again, said as the echo
// toggle says its state.
void toggle_emulation(Program& p);

bool hex_view_on(const Program& p);

// Alt-B: the hex view on or off, said as Alt-A says its mode. Leaving it goes back to the
// mode underneath, which is not changed by it: the line is told nothing.
void toggle_hex_view(Program& p);
void set_hex_view(Program& p, bool on);

// In the hex view: the bytes as read from the line, before strip and replace; and the
// local echo, in the highlight colour.
void show_received_hex(Program& p, std::string_view received);
void show_echo_hex(Program& p, std::string_view typed);

// Switches the mode (the decoder's unfinished character shown first) and tells the line.
void set_emulation(Program& p, Emulation mode);

// Received text, already stripped. The teletype takes it mapped and without LFs (they mean
// nothing there); the ANSI mode takes it as received, with its own form of the character
// maps. What the ANSI engine answers goes to the line.
void show_received_teletype(Program& p, std::string_view chunk);
void show_received_ansi(Program& p, std::string_view chunk);

// The line closed: a character cut off by it shows as the stand-in.
void end_of_received_text(Program& p);

// The program's windows in the ANSI mode. A command key's command paints over the remote's
// screen (its summary, prompts, menus, messages); the remote's screen is kept aside
// meanwhile, received text shown while a window stays up is drawn there, and closing the
// window brings back exactly what the remote drew, its cursor and its reverse screen. Row
// 25 is the program's throughout. The teletype and the hex view have no windows: there the
// program's text is part of the scrolling screen.
//
// Before the command of the extended key code runs (nothing for the commands that mean to
// change the terminal area: clear screen, the mode, the hex view).
void open_command_window(Program& p, int code);
// After it, and at the top of the loop (a command that failed): a window where the user
// answered a key since it opened closes at once; one that only showed something (the
// command summary, a message), or went on working for a second or more after the answer
// (a transfer, whose last line says how it ended), stays up until the next key. After a
// call placed the window closes at once: the remote's screen is what comes next.
void end_command_window(Program& p);
bool command_window_open(const Program& p);
// A key arrived while a window stays up: the window closes. True when the key only closed
// it and is to go no further: Esc, or Home over the command summary.
bool close_held_window(Program& p);

// What the remote asked of the keyboard: the cursor keys' and the keypad's application
// modes and marked pastes. All off in the teletype.
struct RemoteKeyModes {
  bool cursor_application = false;
  bool keypad_application = false;
  bool paste_marks = false;
};
RemoteKeyModes remote_key_modes(Program& p);

// What a VT terminal sends for an extended key without a command in the ANSI mode, or
// nothing (the teletype, or a key a VT terminal does not have).
std::optional<std::string> ansi_key_text(Program& p, int code);

}  // namespace vox
