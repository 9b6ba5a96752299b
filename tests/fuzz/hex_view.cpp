// Received bytes through the hex view: however the reads are cut, the screen comes out the
// same as from one read; with the program moving the cursor between reads (anywhere,
// row 25 included) row 25 is never written, no bell rings and the cursor stays on the grid.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "emulation/hex_view.h"
#include "platform/base/screen.h"

namespace {

bool same_screen(const vox::Screen& a, const vox::Screen& b) {
  for (int r = 1; r <= vox::SCREEN_ROWS; ++r)
    for (int c = 1; c <= vox::SCREEN_COLS; ++c)
      if (!(a.cell(r, c) == b.cell(r, c))) return false;
  return a.cursor_row() == b.cursor_row() && a.cursor_column() == b.cursor_column();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t cut = data[0] % 40 + 1;
  std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);

  vox::Screen whole_screen, cut_screen;
  vox::HexView whole(whole_screen), pieces(cut_screen);
  whole.feed(in);
  for (size_t i = 0; i < in.size(); i += cut) pieces.feed(in.substr(i, cut));
  if (!same_screen(whole_screen, cut_screen)) std::abort();

  // The bytes themselves say where the program leaves the cursor between reads.
  vox::Screen s;
  s.locate(25, 1);
  s.print("row 25");
  const std::string row25 = s.row_text(25);
  s.locate(1, 1);
  vox::HexView v(s);
  for (size_t i = 0; i < in.size(); i += cut) {
    const auto b = static_cast<uint8_t>(in[i]);
    if (b % 5 == 0) s.locate(b % 26, b % 81);
    v.feed(in.substr(i, cut), b % 3 == 0);
    if (s.cursor_row() < 1 || s.cursor_row() > vox::TEXT_ROWS) std::abort();
    if (v.bytes_in_row() < 0 || v.bytes_in_row() >= vox::HEX_ROW_BYTES) std::abort();
  }
  if (s.row_text(25) != row25 || s.take_bells() != 0) std::abort();
  return 0;
}
