// Fuzz target: voxline.def as found on the disk. Any text is read or refused without a
// crash; what is read is applied; and a table read from it, written again, reads back the
// same, except for values the format cannot hold (a quote followed by a comma or a line end,
// a line end followed by a quote), which no file written by the program contains.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/constants.h"
#include "core/recovery.h"
#include "core/settings.h"
#include "fuzz/fuzz_support.h"
#include "sim/sim_platform.h"

namespace {

bool writable(const std::string& v) {
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '"') {
      std::size_t j = i + 1;
      while (j < v.size() && v[j] == ' ') ++j;
      if (j < v.size() && (v[j] == ',' || v[j] == '\r' || v[j] == '\n')) return false;
    }
    if ((v[i] == '\r' || v[i] == '\n') && i + 1 < v.size() && v[i + 1] == '"') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vox;
  const std::string text(fuzz::text_of(data, size));
  SettingsTable t = builtin_settings();
  if (parse_defaults_file(text, t) != DefaultsParse::Ok) return 0;

  bool all_writable = true;
  for (int i = 1; i <= SETTING_COUNT; ++i)
    all_writable = all_writable && writable(t.at(i).label) && writable(t.at(i).value);
  if (all_writable) {
    SettingsTable again = builtin_settings();
    if (parse_defaults_file(defaults_file_text(t), again) != DefaultsParse::Ok) std::abort();
    for (int i = 1; i <= SETTING_COUNT; ++i)
      if (again.at(i).label != t.at(i).label || again.at(i).value != t.at(i).value) std::abort();
  }

  // The program loads it as at start-up: whatever the values, applying them must not fail
  // in any way the recovery does not know.
  sim::Sim sim;
  sim.dir.write("voxline.def", text);
  try {
    (void)guarded(sim.prog, [&] { load_defaults(sim.prog); });
  } catch (const ProgramExit&) {
    std::abort();
  } catch (const SimulationIdle&) {
  }
  return 0;
}
