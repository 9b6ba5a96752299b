#pragma once
// With parity checking on, the tty driver marks a byte received with a parity or framing
// error (or a break) as \377 \0 byte, and doubles a real \377 so it cannot be mistaken for a
// mark. This turns such a stream back into plain bytes and the place of the first bad byte.
#include <cstddef>
#include <string>

namespace vox {

struct MarkedBytes {
  std::string bytes;      // good bytes, in order, before any bad one
  bool bad_byte = false;  // a bad byte followed them (its mark is consumed)
};

// Decodes from the front of raw at most max bytes, stopping after the first bad byte. What
// is not decoded stays in raw: the bytes after a bad one, or a mark cut off by the end.
MarkedBytes take_marked(std::string& raw, std::size_t max);

// True when raw holds something take_marked can decode now (not just a partial mark).
bool has_complete_marked(const std::string& raw);

}  // namespace vox
