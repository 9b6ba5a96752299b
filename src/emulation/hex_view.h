#pragma once
// The hex view of received bytes: 16 to a row, each as two hex digits and a space, then
// after a gap the same bytes as characters. Nothing is interpreted: every byte, controls
// and escapes included, becomes cells drawn straight into the screen model, so nothing
// received acts on the screen or reaches the host terminal.
//
//   00 1B 5B 33 31 6D 72 65 64 0D 0A FF 80 41 42 43   ..[31mred....ABC
//
// The character column shows printable ASCII as itself and 0x80-0xFE as their code-page-437
// glyphs (the screen's own character set, so a byte with its top bit set stays tellable
// from a control); the controls, DEL and 0xFF (a blank in code page 437) show as '.'.
// A row not yet full is drawn again in place as more bytes arrive; the bytes of the local
// echo show in the echo colours, so the two directions can be told apart.
#include <array>
#include <cstdint>
#include <string_view>

#include "platform/base/screen.h"

namespace vox {

inline constexpr int HEX_ROW_BYTES = 16;
inline constexpr int HEX_TEXT_COLUMN = 3 * HEX_ROW_BYTES + 3;  // 51: after a gap of two blanks
inline constexpr int HEX_ROW_WIDTH = HEX_TEXT_COLUMN - 1 + HEX_ROW_BYTES;  // 66

// The character column's form of one byte.
uint8_t hex_view_char(uint8_t byte);

class HexView {
 public:
  explicit HexView(Screen& screen) : screen_(screen) {}

  // Colours as the screen takes them: fg 0-15 (16 and up blink), bg 0-7.
  void set_colors(int fg, int bg, int echo_fg, int echo_bg);

  // Received bytes (or, with echo, the bytes of the local echo).
  void feed(std::string_view bytes, bool echo = false);

  // The row in progress is left as it stands; the next byte starts a row of its own.
  void end_row() { count_ = 0; }
  int bytes_in_row() const { return count_; }

 private:
  void draw_row();
  Cell look(bool echo) const;

  Screen& screen_;
  std::array<uint8_t, HEX_ROW_BYTES> bytes_{};
  std::array<bool, HEX_ROW_BYTES> echo_{};
  int count_ = 0;
  // Where the cursor was left after the row in progress was drawn; the cursor anywhere
  // else means the program wrote meanwhile, and the row is drawn again from a fresh line.
  int left_row_ = 0, left_column_ = 0;
  int fg_ = 7, bg_ = 0, echo_fg_ = 15, echo_bg_ = 0;
};

}  // namespace vox
