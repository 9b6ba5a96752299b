#include "emulation/hex_view.h"

namespace vox {

namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

Cell cell_of(int fg, int bg) {
  Cell c;
  c.fg = static_cast<uint8_t>(fg & 15);
  c.bg = static_cast<uint8_t>(bg & 7);
  c.blink = fg >= 16;
  return c;
}

}  // namespace

uint8_t hex_view_char(uint8_t byte) {
  if (byte < 0x20 || byte == 0x7F || byte == 0xFF) return '.';
  return byte;
}

void HexView::set_colors(int fg, int bg, int echo_fg, int echo_bg) {
  fg_ = fg < 0 ? 0 : fg;
  bg_ = bg;
  echo_fg_ = echo_fg < 0 ? 0 : echo_fg;
  echo_bg_ = echo_bg;
}

Cell HexView::look(bool echo) const { return echo ? cell_of(echo_fg_, echo_bg_) : cell_of(fg_, bg_); }

void HexView::feed(std::string_view bytes, bool echo) {
  if (bytes.empty()) return;
  for (unsigned char b : bytes) {
    bytes_[count_] = b;
    echo_[count_] = echo;
    if (++count_ == HEX_ROW_BYTES) {
      draw_row();
      count_ = 0;
      screen_.print("\r");  // the screen's own line end: scrolls rows 1-24 at the bottom
      left_row_ = screen_.cursor_row();
      left_column_ = screen_.cursor_column();
    }
  }
  if (count_ > 0) {
    draw_row();
    screen_.locate(left_row_, left_column_);
  }
}

void HexView::draw_row() {
  // The row goes where the cursor is: on from where this view left it, or on a fresh line
  // if the program printed something meanwhile (row 25 is never the hex view's).
  const bool continuing = screen_.cursor_row() == left_row_ && screen_.cursor_column() == left_column_;
  if (!continuing && (screen_.cursor_column() != 1 || screen_.cursor_row() > TEXT_ROWS)) screen_.print("\r");
  const int row = screen_.cursor_row();

  std::array<uint8_t, SCREEN_COLS> text;
  text.fill(' ');
  bool any_echo = false;
  for (int i = 0; i < count_; ++i) {
    text[3 * i] = static_cast<uint8_t>(HEX_DIGITS[bytes_[i] >> 4]);
    text[3 * i + 1] = static_cast<uint8_t>(HEX_DIGITS[bytes_[i] & 15]);
    text[HEX_TEXT_COLUMN - 1 + i] = hex_view_char(bytes_[i]);
    any_echo = any_echo || echo_[i];
  }
  // The whole row is the view's: cells past its last byte are blanked to column 80, so
  // nothing of what the row was drawn over is read as part of it.
  screen_.write_run(row, 1, text.data(), SCREEN_COLS, look(false));
  if (any_echo) {
    for (int i = 0; i < count_; ++i) {
      if (!echo_[i]) continue;
      screen_.write_run(row, 3 * i + 1, &text[3 * i], 2, look(true));
      screen_.write_run(row, HEX_TEXT_COLUMN + i, &text[HEX_TEXT_COLUMN - 1 + i], 1, look(true));
    }
  }
  left_row_ = row;
  left_column_ = 3 * count_ + 1;  // the next byte's place
}

}  // namespace vox
