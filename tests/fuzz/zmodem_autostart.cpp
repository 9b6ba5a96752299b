// Received text through the ZMODEM auto-start scanner, cut into reads as the first byte
// says. Every byte fed is shown, in order, or handed to the receiver, nothing else: what
// is shown, then what is handed over (or, without a start, what is left held back), is
// exactly the input. A start is made only on a whole sender's header (ZRQINIT or ZFILE)
// whose CRC the receiver's decoder takes, right at the front of what is handed over. No
// more than a header is ever held.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "transfer/protocols/zmodem_autostart.h"
#include "transfer/protocols/zmodem_decoder.h"
#include "transfer/protocols/zmodem_header.h"

namespace {

using namespace vox::proto::zm;

// The first thing the decoder makes of the bytes, a byte at a time, is a sender's header,
// ending within a header's length.
bool starts_with_senders_header(std::string_view rest) {
  if (rest.empty() || rest[0] != '*') return false;
  Decoder d;
  for (std::size_t k = 0; k < rest.size() && k < AutostartScanner::MAX_HELD; ++k) {
    d.push(rest.substr(k, 1));
    if (auto e = d.next()) return e->kind == Event::Head && (e->header.type == ZRQINIT || e->header.type == ZFILE);
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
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
    if (s.held() >= AutostartScanner::MAX_HELD) std::abort();
    out += r.show;
    if (r.found) {
      found = true;
      if (!starts_with_senders_header(r.rest)) std::abort();
      if (s.held() != 0) std::abort();
      out += r.rest;
    }
  }
  if (!found) out += s.flush();
  out += rest;
  if (out != input) std::abort();
  return 0;
}
