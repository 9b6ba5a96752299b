// Line bytes through the streaming ZMODEM decoder. The first byte chooses how the rest is
// cut into reads, the second the largest subpacket and whether raw control characters are
// dropped; every event must keep within those bounds, and a ZFILE subpacket's information
// must parse without trouble.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "transfer/protocols/zmodem_decoder.h"
#include "transfer/protocols/zmodem_subpacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  using namespace vox::proto::zm;
  const size_t cut = 1 + data[0];
  const size_t max = 16 + (size_t(data[1] & 0x7F) << 6);
  Decoder d(max);
  d.set_drop_raw_controls(data[1] & 0x80);
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  uint8_t last_head = 0xFF;
  while (!rest.empty()) {
    auto piece = rest.substr(0, cut);
    rest.remove_prefix(piece.size());
    d.push(piece);
    while (auto e = d.next()) {
      switch (e->kind) {
        case Event::Head:
          last_head = e->header.type;
          break;
        case Event::Data:
          if (e->data.size() > max) std::abort();
          if (e->end < ZCRCE || e->end > ZCRCW) std::abort();
          if (last_head == ZFILE) (void)parse_file_info(e->data);
          break;
        case Event::BadHead:
        case Event::BadData:
          if (!e->why || !*e->why) std::abort();
          break;
        case Event::Cancel:
          break;
      }
    }
  }
  return 0;
}
