// The open specification comes from the settings file, the dialing directory and what the
// user types: any text must parse or be refused with 64, and what parses must be in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/base/errors.h"
#include "platform/serial/open_spec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    vox::OpenSpec s = vox::parse_open_spec(text);
    bool sane = (s.port == 1 || s.port == 2) && s.speed >= 1 && s.speed <= vox::MAX_SPEED &&
                std::string_view("NEOMS").find(s.parity) != std::string_view::npos && s.data_bits >= 4 &&
                s.data_bits <= 8 && (s.stop_bits == 1 || s.stop_bits == 2) && s.cts_ms >= 0 && s.cts_ms <= 65535 &&
                s.dsr_ms >= 0 && s.dsr_ms <= 65535 && s.cd_ms >= 0 && s.cd_ms <= 65535;
    if (!sane) std::abort();
  } catch (const vox::DeviceError& e) {
    if (e.code() != vox::ERR_BAD_FILE_NAME) std::abort();
  }
  return 0;
}
