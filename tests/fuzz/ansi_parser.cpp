// Line bytes through the ANSI mode: the parser and interpreter on the screen model. The
// first byte chooses how the rest is cut into reads and whether it passes the UTF-8
// filter first; afterwards the remote must not have reached row 25 and the answers stay
// bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "emulation/ansi_terminal.h"
#include "emulation/utf8_decoder.h"
#include "platform/base/screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  using namespace vox;
  Screen screen;
  screen.locate(25, 1);
  screen.print("status");
  const auto status = screen.row_text(25);
  screen.locate(1, 1);
  AnsiTerminal terminal(screen);
  Utf8Decoder decoder;
  AnsiSink sink{terminal};
  const bool utf8 = data[0] & 1;
  const size_t cut = 1 + (data[0] >> 1);
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  while (!rest.empty()) {
    auto piece = rest.substr(0, cut);
    rest.remove_prefix(piece.size());
    if (utf8)
      decoder.feed(piece, sink);
    else
      terminal.feed(piece);
    if (terminal.take_answers().size() > AnsiTerminal::MAX_ANSWERS) std::abort();
  }
  decoder.flush(sink);
  if (screen.row_text(25) != status || screen.cursor_row() > TEXT_ROWS) std::abort();
  return 0;
}
