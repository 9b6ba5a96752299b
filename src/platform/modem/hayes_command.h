#pragma once
// Command mode input: finding "AT" in what the program types, collecting the command
// line with backspace editing, and splitting a finished line into its commands.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/modem/modem_settings.h"

namespace vox {

class CommandLineEditor {
 public:
  enum class Event { None, Line, Repeat };
  // One byte from the program (already echoed by the caller). Line: a command line ended
  // with the S3 character, its text after "AT" in line(). Repeat: "A/", the last line again.
  Event feed(char c, const ModemSettings& settings);
  const std::string& line() const { return line_; }
  // A line longer than a modem's command buffer is answered ERROR.
  bool overflowed() const { return overflow_; }
  void clear();

  static constexpr std::size_t MAX_LINE = 255;

 private:
  enum class State { Idle, GotA, Body };
  State state_ = State::Idle;
  std::string line_;
  bool overflow_ = false;
};

struct HayesCommand {
  std::string name;        // upper case: "E", "&F", "S", "D"
  std::optional<int> number;  // the digits after the name, if any
  // S: register, and '=' with value, '?' or nothing.
  int reg = -1;
  char op = 0;
  int value = 0;
  std::string dial;  // D: the rest of the line, its T or P taken off
};

// Splits the text after "AT" into commands. Blanks between commands are ignored. Returns
// nothing for a line that is not made of commands (an S without a register number, a
// character that names no command).
std::optional<std::vector<HayesCommand>> parse_command_line(std::string_view body);

}  // namespace vox
