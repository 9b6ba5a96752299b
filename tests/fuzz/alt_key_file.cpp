// Fuzz target: a file of Alt-number keys loaded with Alt-9 (any file the user names).
// Loading never fails in a way the recovery does not know, keeps ten keys within their
// length, and leaves the terminal working.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/recovery.h"
#include "fuzz/fuzz_support.h"
#include "keys/alt_keys.h"
#include "sim/sim_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vox;
  if (size == 0) return 0;
  sim::Sim sim;
  sim.prepare_terminal();
  // The first byte is the C/R substitute in force.
  sim.prog.st.applied.cr_substitute = data[0] ? std::string(1, static_cast<char>(data[0])) : std::string();
  sim.dir.write("KEYS.ALT", std::string(fuzz::text_of(data + 1, size - 1)));
  sim.keys.type("keys.alt\r");
  try {
    (void)guarded(sim.prog, [&] { load_alt_keys(sim.prog); });
  } catch (const SimulationIdle&) {
  } catch (...) {
    std::abort();
  }
  for (const std::string& k : sim.prog.alt_keys)
    if (k.size() > static_cast<std::size_t>(ALT_TEXT_MAX)) std::abort();
  return 0;
}
