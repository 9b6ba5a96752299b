#include "core/line_control.h"

namespace vox {

std::string line_spec(const ProgramState& s) {
  return s.comm_port + s.baud_rate + "," + s.parity + "," + s.data_bits + "," + s.stop_bits + s.comm_init;
}

void reopen_line(Program& p, const std::string& spec) {
  p.dev.line.close();
  p.dev.line.open(spec);
}

void LineParameters::put_back(ProgramState& s) const {
  s.comm_open_spec = spec;
  s.baud_rate = baud;
  s.parity = parity;
  s.data_bits = data_bits;
  s.stop_bits = stop_bits;
}

void reopen_line_or_restore(Program& p, const LineParameters& before) {
  try {
    reopen_line(p, p.st.comm_open_spec);
  } catch (const DeviceError&) {
    before.put_back(p.st);
    try {
      reopen_line(p, before.spec);
    } catch (const DeviceError&) {
    }
    throw;
  }
}

}  // namespace vox
