/*
 * Hands decoded text and glyphs on to the screen or terminal, whose full definitions the header
 * can thus leave out.
 */
#include "emulation/utf8_decoder.h"

#include "emulation/ansi_terminal.h"
#include "platform/base/screen.h"

namespace vox {

void TeletypeSink::text(std::string_view ascii) { screen.print(ascii); }
void TeletypeSink::glyph(uint8_t g) { screen.glyph(g); }
void AnsiSink::text(std::string_view ascii) { terminal.feed(ascii); }
void AnsiSink::glyph(uint8_t g) { terminal.feed_glyph(g); }

}  // namespace vox
