#pragma once
// Code page 437 as the host terminal shows it. Every byte of the screen grid has a
// printable glyph, the control range included (the PC showed a smiley for 1, an arrow for
// 27), so drawing a cell can never send a control code to the host terminal.
#include <cstdint>
#include <optional>

namespace vox {

// The Unicode glyph of a code-page-437 byte. Never a control character; 0 is a blank.
char32_t cp437_to_unicode(uint8_t byte);

// The byte 128-255 whose glyph is ch, for non-ASCII characters typed on the host keyboard.
// Nothing for ASCII (the keyboard handles it) or a character the code page lacks.
std::optional<uint8_t> cp437_from_unicode(char32_t ch);

// A printable ASCII stand-in for a byte, for a host terminal that cannot show Unicode.
char cp437_to_ascii(uint8_t byte);

}  // namespace vox
