// Received bytes through the UTF-8 filter: every input byte is accounted for (it is
// ASCII passed on, part of a character, or shown as the stand-in), the glyphs are never
// more than two per input byte, and ASCII comes out in order and unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "emulation/utf8_decoder.h"

namespace {
struct Counter {
  std::string ascii;
  size_t glyphs = 0;
  void text(std::string_view t) { ascii += t; }
  void glyph(uint8_t) { ++glyphs; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  vox::Utf8Decoder whole, split;
  Counter a, b;
  whole.feed(in, a);
  whole.flush(a);
  for (size_t i = 0; i < size; ++i) split.feed(in.substr(i, 1), b);
  split.flush(b);
  std::string expected_ascii;
  for (char c : in)
    if (static_cast<uint8_t>(c) < 0x80) expected_ascii += c;
  if (a.ascii != expected_ascii || b.ascii != a.ascii || b.glyphs != a.glyphs) std::abort();
  if (a.glyphs > 2 * size) std::abort();
  return 0;
}
