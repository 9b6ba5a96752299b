// Fuzz target: bytes received from the line, printed on the screen model by the teletype
// rules. The first bytes choose where the cursor starts and the colours in force. The
// cursor stays on the screen, every cell holds a colour in range, the bells counted are at
// most the BEL bytes printed, and row 25 stays as it was unless the cursor started there
// or a form feed cleared the screen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/base/screen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vox;
  if (size < 4) return 0;
  Screen s;
  s.set_colors(data[2], data[3]);
  // A few distinct cells on row 25 to notice a change.
  s.locate(25, 1);
  s.print("row 25");
  const std::string row25 = s.row_text(25);
  const int row = 1 + data[0] % SCREEN_ROWS, col = 1 + data[1] % SCREEN_COLS;
  s.locate(row, col);
  const std::string_view bytes = fuzz::text_of(data + 4, size - 4);
  // In two pieces, as the line delivers them.
  const std::size_t cut = bytes.empty() ? 0 : data[1] % (bytes.size() + 1);
  s.print(bytes.substr(0, cut));
  s.print(bytes.substr(cut));
  if (s.cursor_row() < 1 || s.cursor_row() > SCREEN_ROWS || s.cursor_column() < 1 ||
      s.cursor_column() > SCREEN_COLS)
    std::abort();
  std::size_t bels = 0;
  for (char c : bytes) bels += c == '\a';
  if (static_cast<std::size_t>(s.take_bells()) > bels) std::abort();
  for (int r = 1; r <= SCREEN_ROWS; ++r)
    for (int c = 1; c <= SCREEN_COLS; ++c) {
      const Cell& cell = s.cell(r, c);
      if (cell.fg > 15 || cell.bg > 7) std::abort();
    }
  const bool form_feed = bytes.find('\f') != std::string_view::npos;  // clears the whole screen
  if (row != SCREEN_ROWS && !form_feed && s.row_text(25) != row25) std::abort();
  return 0;
}
