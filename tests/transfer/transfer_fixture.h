#pragma once
// The terminal with its built-in settings (logged drive B:, 300 baud, E,7,1), files on the
// simulated drives, and the keys of the transfer commands.
#include <string>

#include "sim/screen_frames.h"
#include "sim/terminal_fixture.h"

namespace vox::sim {


struct TransferFixture : TerminalFixture {
  // A command key followed by typed text, all available at once.
  void command(int code, const std::string& typed) {
    sim.keys.key(code);
    sim.keys.type(typed);
  }
  void run() { sim.run_terminal(); }
  int64_t later(int64_t ms) { return sim::later(sim, ms); }
  std::string sent() const { return sim.peer.sent(); }
};

}  // namespace vox::sim
