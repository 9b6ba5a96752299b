#pragma once
// What the simulated program showed while it waited: keys scripted a little later make it
// wait first, and the waiter keeps the screen of every wait.
#include <cstdint>
#include <string>

#include "sim/sim_platform.h"

namespace vox::sim {

// Virtual time ms from now.
inline int64_t later(Sim& s, int64_t ms = 1000) { return s.clock.now_ms() + ms; }

// Row r (from 1, trailing blanks kept) of the first screen shown at a wait that contained
// text; empty when none did.
inline std::string frame_row(const Sim& s, const std::string& text, int r) {
  for (const std::string& f : s.waiter.frames) {
    if (f.find(text) == std::string::npos) continue;
    std::size_t at = 0;
    for (int i = 1; i < r; ++i) at = f.find('\n', at) + 1;
    return f.substr(at, f.find('\n', at) - at);
  }
  return {};
}

}  // namespace vox::sim
