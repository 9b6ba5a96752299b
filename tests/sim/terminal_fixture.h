#pragma once
// A fixture for scenario tests of terminal commands: the program set up with its built-in
// settings and the line open, the cursor at the top left, ready for run_terminal().
#include <gtest/gtest.h>

#include "core/settings.h"
#include "sim/sim_platform.h"

namespace vox::sim {

struct TerminalFixture : ::testing::Test {
  Sim sim;
  Program& p = sim.prog;
  void SetUp() override {
    p.settings = builtin_settings();
    sim.prepare_terminal();
    sim.screen.locate(1, 1);
  }
};

}  // namespace vox::sim
