/*
 * Builds the text the serial line is opened with and moves the line over to it, going back to a
 * kept set of parameters when that open throws.
 */
#include "core/line_control.h"

#include "core/program.h"

namespace vox {

std::string line_spec(const ProgramState& s) {
  return s.applied.comm_port + s.applied.baud_rate + "," + s.applied.parity + "," + s.applied.data_bits + "," + s.applied.stop_bits + s.applied.comm_init;
}

void reopen_line(Program& p, const std::string& spec) {
  p.dev.line.close();
  p.dev.line.open(spec);
}

void LineParameters::put_back(ProgramState& s) const {
  s.applied.comm_open_spec = spec;
  s.applied.baud_rate = baud;
  s.applied.parity = parity;
  s.applied.data_bits = data_bits;
  s.applied.stop_bits = stop_bits;
}

void reopen_line_or_restore(Program& p, const LineParameters& before) {
  try {
    reopen_line(p, p.st.applied.comm_open_spec);
  } catch (const DeviceError&) {
    before.put_back(p.st);
    try {
      reopen_line(p, before.spec);
    } catch (const DeviceError&) {
    }
    // The inner handler has ended by now, so this rethrows the first open's DeviceError.
    throw;
  }
}

}  // namespace vox
