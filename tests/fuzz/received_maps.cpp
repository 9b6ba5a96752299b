// Received bytes through the terminal's character maps. The first byte chooses the maps and
// how the rest is cut into reads; a received byte never becomes more than one shown byte,
// and no LF is ever left for the screen (a new line is shown as a CR).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/run_options.h"
#include "session/line_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  vox::RunOptions run;
  run.maps.inlcrnl = data[0] & 1;
  run.maps.icrnl = data[0] & 2;
  run.maps.igncr = data[0] & 4;
  const size_t cut = 1 + (data[0] >> 3);
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  for (size_t at = 0; at < rest.size(); at += cut) {
    std::string chunk = rest.substr(at, cut);
    const size_t before = chunk.size();
    vox::map_received(run, chunk);
    if (chunk.size() > before) std::abort();
    if (chunk.find('\n') != std::string::npos) std::abort();
  }
  return 0;
}
