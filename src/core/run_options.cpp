/*
 * Seeds a fresh ProgramState from run options; speed and frame go through apply_run_line instead.
 */
#include "core/run_options.h"

namespace vox {

ProgramState initial_state(const RunOptions& run) {
  ProgramState s;
  // Copies, so later changes to the state leave run intact.
  s.terminal.emulation = run.emulation;
  s.terminal.hex_view = run.hex_view;
  s.terminal.charset = run.charset;
  s.transfer.zmodem_autostart = run.zmodem_autostart;
  s.transfer.zmodem_escape_all = run.zmodem_escape_all;
  return s;
}

}  // namespace vox
