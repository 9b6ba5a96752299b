#pragma once
// The terminal's own commands and the dispatch of extended keys.
#include <span>

#include "core/program.h"

namespace vox {

// What the loop does after a command key.
enum class AfterKey {
  Top,         // back to the top of the loop
  SendKeyText, // key_text holds a string to send through the margin alarm, echo and line
  LineData,    // the Alt-number dialogue wants waiting line data displayed
};

// One command key: its extended code and what it runs.
struct CommandKey {
  int code;
  AfterKey (*run)(Program&);
};
// The dispatch table.
std::span<const CommandKey> command_keys();

// Runs the command of the two-byte key in key_text, or sends a programmable key's text.
AfterKey dispatch_key(Program& p);

void toggle_echo(Program& p);
void toggle_messages(Program& p);
void toggle_printout(Program& p);
void clear_screen_command(Program& p);
void send_break_command(Program& p);
void command_summary(Program& p);
void exit_command(Program& p);
void toggle_split_screen(Program& p);

// Split-screen input for key_text. Returns true when key_text now holds a whole line to
// send, false when nothing is to be sent.
bool split_screen_input(Program& p);

}  // namespace vox
