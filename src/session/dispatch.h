#pragma once
// The dispatch of extended keys: one table of command keys, and the programmable keys that
// send their text.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_options.h"

namespace vox {

struct Program;

// What the loop does after a command key.
enum class AfterKey {
  Top,         // back to the top of the loop
  SendKeyText, // key_text holds a string to send through the margin alarm, echo and line
  LineData,    // the Alt-number dialogue wants waiting line data displayed
};

// One command key: its extended code, what it runs, what the list of every command says it
// does (nothing for a key that is no command, like the cursor keys) and, for a command
// another key may be bound to, its name.
struct CommandKey {
  int code;
  AfterKey (*run)(Program&);
  const char* what = nullptr;
  const char* name = nullptr;
};
// The dispatch table.
std::span<const CommandKey> command_keys();
// The command of that name ("line-counts"), or null.
const CommandKey* named_command(std::string_view name);

// Runs the command of the two-byte key in key_text, or sends a programmable key's text.
AfterKey dispatch_key(Program& p);

// The list of every command (Ctrl-] ?), made from the table: over rows 1-24 until a key
// is pressed, then the screen as it was.
void command_list(Program& p);
// The rows of that list, for the window and its tests: the keys that reach each command
// with this key map.
std::vector<std::string> command_list_rows(KeyMap keys);

// Fills the hooks through which one command area runs another's command, and the
// recovery's table.
void install_command_hooks(Program& p);
// The recovery's table alone: core's rows and every command area's.
void install_recovery_table(Program& p);

}  // namespace vox
