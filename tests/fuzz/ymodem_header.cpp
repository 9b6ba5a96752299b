// The block 0 of a YMODEM batch, as a sender may write it: any bytes. Parsing must not
// fail, and what it finds must survive building a header from it and parsing that again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "transfer/protocols/ymodem_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const vox::proto::YmodemHeader h = vox::proto::parse_ymodem_header(text);
  if (h.name.find('\0') != std::string::npos) std::abort();
  if (h.length && *h.length < 0) std::abort();
  if (!h.end_of_batch() && h.name.size() < 900) {
    const vox::proto::YmodemHeader back = vox::proto::parse_ymodem_header(vox::proto::build_ymodem_header(h));
    if (back.name != h.name || back.length != h.length) std::abort();
  }
  return 0;
}
