#pragma once
// Choosing the line's parameters and reopening the line with them.
#include <string>

#include "core/program_state.h"

namespace vox {

struct Program;

// The open specification of the present choice: port, speed, parity, data bits, stop bits
// and the option words of "Comm. init.".
std::string line_spec(const ProgramState& s);

// Closes the line and opens it with spec. Dropping the control lines hangs up a modem that
// follows data-terminal-ready.
void reopen_line(Program& p, const std::string& spec);

// The line's parameters as last chosen, kept while a new choice is tried.
struct LineParameters {
  explicit LineParameters(const ProgramState& s)
      : spec(s.applied.comm_open_spec), baud(s.applied.baud_rate), parity(s.applied.parity), data_bits(s.applied.data_bits), stop_bits(s.applied.stop_bits) {}
  void put_back(ProgramState& s) const;
  std::string spec, baud, parity, data_bits, stop_bits;
};

// Reopens the line with comm_open_spec. When the line refuses it, the parameters of before
// are put back and the line opened with them again before the failure goes on: a terminal
// must never be left reading a closed line. A failure of that second open is not reported;
// the first is the one that matters.
void reopen_line_or_restore(Program& p, const LineParameters& before);

}  // namespace vox
