// Every block judge a receiver uses, on any bytes: the checksum block, the CRC blocks of
// both sizes, and the checksum 1K block. The first input byte picks the expected block
// number; the rest is the buffer. Whatever a judge accepts must be what the matching
// builder makes of its data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "transfer/xmodem_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int expected = data[0];
  const std::string_view buffer(reinterpret_cast<const char*>(data + 1), size - 1);

  const vox::BlockCheck plain = vox::check_block(buffer, expected);
  if (plain.verdict == vox::BlockVerdict::Accepted &&
      vox::XmodemBlock::build(expected, plain.data).bytes.substr(3, 129) != buffer.substr(3)) {
    std::abort();
  }
  const vox::BlockCheck crc = vox::check_crc_block(buffer, expected);
  if (crc.verdict == vox::BlockVerdict::Accepted) {
    const bool one_k = crc.data.size() == vox::XMODEM_1K_DATA_SIZE;
    if (vox::build_crc_block(expected, crc.data, one_k).substr(1) != buffer.substr(1)) std::abort();
  }
  for (bool use_crc : {false, true}) {
    const vox::BlockCheck any = vox::check_any_block(buffer, expected, use_crc);
    if (any.verdict == vox::BlockVerdict::Accepted && !vox::block_is_intact(buffer, use_crc)) std::abort();
  }
  return 0;
}
