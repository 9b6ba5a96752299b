#pragma once
// The program set up as a terminal: built-in settings applied, the line open, the cursor at
// the top left, ready for run_terminal(). TerminalSim is one such program (for a table of
// cases); TerminalFixture is a test with one.
#include <functional>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "sim/sim_platform.h"

namespace vox::sim {

struct TerminalSim : Sim {
  // adjust changes the built-in settings before they are applied.
  explicit TerminalSim(const std::function<void(SettingsTable&)>& adjust = {}) {
    prog.settings = builtin_settings();
    if (adjust) adjust(prog.settings);
    prepare_terminal();
    screen.locate(1, 1);
  }
};

struct TerminalFixture : ::testing::Test {
  TerminalSim sim;
  Program& p = sim.prog;
};

}  // namespace vox::sim
