#pragma once
// The data of a YMODEM block 0: the file's name, a NUL, then its length in decimal and,
// when known, its modification time and mode in octal, separated by blanks, the rest NUL.
// An empty name (a block 0 of NULs) ends the batch. Pure, so every rule is tested alone.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vox::proto {

struct YmodemHeader {
  std::string name;               // as sent: the receiver makes it safe before use
  std::optional<int64_t> length;  // exact length, when the sender gave one
  int64_t mtime = 0;              // seconds since 1970, 0 when not given
  std::optional<unsigned> mode;   // Unix mode bits, when given
  bool end_of_batch() const { return name.empty(); }
};

// The data for block 0: 128 bytes, or 1024 when the name and fields do not fit in 128.
// A name longer than fits in 1024 is cut. mtime 0 leaves time and mode out (a receiver
// would otherwise date the file 1970).
std::string build_ymodem_header(const YmodemHeader& h);
// The block 0 that ends a batch: 128 NULs.
std::string ymodem_end_of_batch();

// Reads the data of a block 0 (128 or 1024 bytes; any size is safe). The name ends at the
// first NUL (or at the end of the data). Fields that do not parse, or a length beyond
// what a file can be, are left out rather than guessed.
YmodemHeader parse_ymodem_header(std::string_view data);

}  // namespace vox::proto
