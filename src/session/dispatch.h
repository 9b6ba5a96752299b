#pragma once
// The dispatch of extended keys: one table of command keys, and the programmable keys that
// send their text.
#include <span>
#include <string_view>

namespace vox {

struct Program;

// What the loop does after a command key.
enum class AfterKey {
  Top,         // back to the top of the loop
  SendKeyText, // key_text holds a string to send through the margin alarm, echo and line
  LineData,    // the Alt-number dialogue wants waiting line data displayed
};

// One command key: its extended code, what it runs and, for a command another key may be
// bound to, its name.
struct CommandKey {
  int code;
  AfterKey (*run)(Program&);
  const char* name = nullptr;
};
// The dispatch table.
std::span<const CommandKey> command_keys();
// The command of that name ("line-counts"), or null.
const CommandKey* named_command(std::string_view name);

// Runs the command of the two-byte key in key_text, or sends a programmable key's text.
AfterKey dispatch_key(Program& p);

// Fills the hooks through which one command area runs another's command, and the
// recovery's table.
void install_command_hooks(Program& p);
// The recovery's table alone: core's rows and every command area's.
void install_recovery_table(Program& p);

}  // namespace vox
