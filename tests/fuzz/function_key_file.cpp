// Fuzz target: voxline.key as found on the disk. Loading it at start-up never fails, keeps
// every key within its field, and a file without the marker is made afresh.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/constants.h"
#include "core/programmable_keys.h"
#include "core/recovery.h"
#include "fuzz/fuzz_support.h"
#include "keys/function_keys.h"
#include "sim/sim_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vox;
  sim::Sim sim;
  sim.prepare_terminal();
  const std::string file(fuzz::text_of(data, size));
  sim.dir.write("voxline.key", file);
  try {
    if (guarded(sim.prog, [&] { load_function_keys(sim.prog); }) != Resume::None) std::abort();
  } catch (...) {
    std::abort();
  }
  for (const std::string& k : sim.prog.function_keys)
    if (k.size() > static_cast<std::size_t>(KEY_TEXT_SIZE)) std::abort();
  const bool marked = file.compare(0, DEFAULTS_MARKER.size(), DEFAULTS_MARKER) == 0;
  if (!marked && sim.dir.read("voxline.key").compare(0, DEFAULTS_MARKER.size(), DEFAULTS_MARKER) != 0)
    std::abort();
  // Each key as the terminal sends it and as the key directory shows it.
  for (int code = 0; code < 256; ++code) (void)programmable_key_text(sim.prog, code);
  sim.keys.key(keycode::ALT_J);
  sim.keys.type("FFFFX");
  (void)sim.run_terminal();
  return 0;
}
