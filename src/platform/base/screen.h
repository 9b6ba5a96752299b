#pragma once
// The 80 x 25 text screen as the program sees it: cells of a code-page-437 byte and a
// colour attribute, a cursor, and the teletype rules of print. This model is the screen;
// the host terminal only ever shows a rendering of it, so nothing received from the line
// reaches the host terminal except as a glyph drawn from this grid.
#include <array>
#include <cstdint>
#include <string_view>

namespace vox {

inline constexpr int SCREEN_ROWS = 25;
inline constexpr int SCREEN_COLS = 80;
inline constexpr int TEXT_ROWS = 24;  // rows 1-24 scroll; row 25 never does

struct Cell {
  uint8_t ch = ' ';
  uint8_t fg = 7;      // 0-15
  uint8_t bg = 0;      // 0-7
  bool blink = false;  // foreground 16-31
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  Screen();

  // Teletype output at the cursor in the current colours.
  void print(std::string_view bytes);
  void locate(int row, int column);
  void show_cursor(bool on) { cursor_visible_ = on; }
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_row() const { return row_; }
  int cursor_column() const { return col_; }
  // fg 0-15, plus 16 for blinking; bg 0-7.
  void set_colors(int fg, int bg);
  int fg_color() const { return fg_ + (blink_ ? 16 : 0); }
  int bg_color() const { return bg_; }
  void set_border(int colour) { border_ = colour & 7; }
  int border() const { return border_; }
  void clear();
  uint8_t char_at(int row, int column) const;
  const Cell& cell(int row, int column) const;

  // Bells printed (BEL bytes) since the last call; the console rings them.
  int take_bells() {
    int b = bells_;
    bells_ = 0;
    return b;
  }
  // Grows on every change, so a renderer can tell whether anything needs painting.
  uint64_t generation() const { return generation_; }
  // The text of one row as bytes (trailing blanks kept), for tests and screendumps.
  std::string row_text(int row) const;

 private:
  void put_glyph(uint8_t ch);
  void line_end();
  void scroll_text_area();
  Cell blank() const;

  std::array<std::array<Cell, SCREEN_COLS>, SCREEN_ROWS> cells_{};
  int row_ = 1, col_ = 1;
  bool wrap_pending_ = false;  // column 80 written; the next glyph starts a new row
  bool cursor_visible_ = false;
  uint8_t fg_ = 7, bg_ = 0;
  bool blink_ = false;
  int border_ = 0;
  int bells_ = 0;
  uint64_t generation_ = 1;
};

}  // namespace vox
