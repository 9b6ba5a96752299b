/*
 * Keeps SUB-terminated text files appendable: opening cuts at the old end mark or pads to a block
 * boundary, and closing writes a new mark.
 */
#include "transfer/text_file.h"

#include "core/constants.h"
#include "platform/files/record_file.h"

namespace vox {

void open_text_append(DosFiles& files, AppendFile& file, const std::string& name) {
  file.open(files, name);
  const std::uint64_t length = file.size();
  if (length == 0) return;
  // The minus one keeps a full last block in view: length 256 gives block_start 128 and in_block
  // 128, not an empty block at 256.
  const std::uint64_t block_start = (length - 1) / RECORD_SIZE * RECORD_SIZE;
  const std::uint64_t in_block = length - block_start;
  RecordFile last;
  last.open(files, name, false);
  const std::string block = last.read(static_cast<int>(block_start / RECORD_SIZE + 1));
  last.close();
  const std::size_t sub = block.find(SUB);
  if (sub != std::string::npos && sub < in_block) {
    file.truncate(block_start + sub);
  } else if (in_block < RECORD_SIZE) {
    file.write(std::string(RECORD_SIZE - in_block, '\0'));
  }
}

void close_text_append(AppendFile& file) {
  try {
    const std::uint64_t end = file.size() + 1;
    std::string tail(1, SUB);
    // end already counts the SUB: size 127 needs no filling, size 128 gets 127 NULs.
    if (end % RECORD_SIZE != 0) tail.append(RECORD_SIZE - end % RECORD_SIZE, '\0');
    file.write(tail);
  } catch (const DeviceError&) {
    try {
      file.close();
    } catch (const DeviceError&) {
      // The first failure is the one to report.
    }
    throw;
  }
  file.close();
}

}  // namespace vox
