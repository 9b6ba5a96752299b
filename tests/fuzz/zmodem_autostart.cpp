// Received text through the ZMODEM auto-start scanner, cut into reads as the first byte
// says. Nothing may be lost or invented: what is shown, then what is handed to the receiver
// (or, without a header, what is left held back), is exactly the input; the held part stays
// no longer than a header.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "transfer/protocols/zmodem_autostart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  using namespace vox::proto::zm;
  const size_t cut = 1 + data[0];
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string_view rest = input;
  AutostartScanner s;
  std::string out;
  bool found = false;
  while (!rest.empty() && !found) {
    auto piece = rest.substr(0, cut);
    rest.remove_prefix(piece.size());
    auto r = s.scan(piece);
    out += r.show;
    if (r.found) {
      found = true;
      if (r.rest.compare(0, 1, "*") != 0) std::abort();
      out += r.rest;
    }
  }
  if (!found) {
    std::string held = s.flush();
    if (held.size() > 6) std::abort();
    out += held;
  }
  out += rest;
  if (out != input) std::abort();
  return 0;
}
