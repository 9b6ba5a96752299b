#pragma once
// The 80 x 25 text screen as the program sees it: cells of a code-page-437 byte and a
// colour attribute (with an underline the PC's colour byte has no room for, which only an
// emulation sets), a cursor, and the teletype rules of print. This model is the screen;
// the host terminal only ever shows a rendering of it, so nothing received from the line
// reaches the host terminal except as a glyph drawn from this grid.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace vox {

inline constexpr int SCREEN_ROWS = 25;
inline constexpr int SCREEN_COLS = 80;
inline constexpr int TEXT_ROWS = 24;  // rows 1-24 scroll; row 25 never does

class History;

struct Cell {
  uint8_t ch = ' ';
  uint8_t fg = 7;      // 0-15
  uint8_t bg = 0;      // 0-7; 8-15 (bright) only from an emulation that asks for it
  bool blink = false;  // foreground 16-31
  bool underline = false;
  bool operator==(const Cell&) const = default;
};

// The look of text as an emulation describes it (colours in the PC palette, 0-7), turned
// into the cell's colours: bold as the bright foreground, reverse swapping the two colours
// with their brightness (bold reversed is a bright background, as on a VT), a concealed
// glyph drawn in its background colour.
struct Attributes {
  uint8_t fg = 7;          // 0-7
  uint8_t bg = 0;          // 0-7
  bool bright = false;     // bold, or one of the bright foreground colours
  bool bright_bg = false;  // a bright background colour
  bool blink = false;
  bool reverse = false;
  bool conceal = false;
  bool underline = false;
  bool operator==(const Attributes&) const = default;
  Cell cell(uint8_t ch) const {
    Cell c;
    c.ch = ch;
    uint8_t f = static_cast<uint8_t>((fg & 7) | (bright ? 8 : 0));
    uint8_t b = static_cast<uint8_t>((bg & 7) | (bright_bg ? 8 : 0));
    if (reverse) std::swap(f, b);
    c.fg = conceal ? b : f;
    c.bg = b;
    c.blink = blink;
    c.underline = underline && !conceal;
    return c;
  }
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

  // The glyph of ch at the cursor under the teletype's wrap rule, without any control
  // meaning: for characters decoded from a multi-byte encoding.
  void glyph(uint8_t ch);

  // Cell operations for an emulation, which keeps its own cursor and wrap rules. Rows and
  // columns are 1-based and inclusive; anything outside the grid is clipped, and each
  // operation stays inside the rows it is given.
  void write_run(int row, int column, const uint8_t* chars, int n, const Cell& look);
  void scroll_up(int top, int bottom, int n, const Cell& blank);
  void scroll_down(int top, int bottom, int n, const Cell& blank);
  // Rows 1 to bottom up by n, the rows that leave the top kept in the history: an
  // emulation's scroll of a region that starts at the top of the area.
  void scroll_into_history(int bottom, int n, const Cell& blank);
  void insert_cells(int row, int column, int n, const Cell& blank);
  void delete_cells(int row, int column, int n, const Cell& blank);
  void erase_cells(int row, int from_column, int to_column, const Cell& blank);
  void erase_rows(int from_row, int to_row, const Cell& blank);
  void ring() { ++bells_; }
  // Rows 1-24 shown with the two colours of every cell swapped (the emulation's reverse
  // screen); row 25 never is. The cells themselves stay as they are; clear() ends it.
  void set_reverse_text_area(bool on) {
    if (on != reverse_text_area_) ++generation_;
    reverse_text_area_ = on;
  }
  bool reverse_text_area() const { return reverse_text_area_; }
  // A cell as it is to be shown: with the reverse screen applied.
  Cell shown_cell(int row, int column) const;

  // The text area (rows 1-24, the reverse screen and the cursor) taken from another screen,
  // row 25, the colours and the cursor's visibility left as they are: the remote's screen
  // brought back from where it was kept while the program's window covered it.
  void restore_text_area(const Screen& from);
  // Whether rows 1-24 hold the same cells as on the other screen.
  bool same_text_rows(const Screen& other) const;

  // Bells printed (BEL bytes) since the last call; the console rings them.
  int take_bells() {
    int b = bells_;
    bells_ = 0;
    return b;
  }
  // Where rows that leave the top of rows 1-24 go, or nowhere: the teletype's scroll at the
  // bottom and scroll_into_history. Only kept; nothing on the screen changes by it.
  void keep_history(History* history) { history_ = history; }
  History* kept_history() const { return history_; }

  // Grows on every change, so a renderer can tell whether anything needs painting.
  uint64_t generation() const { return generation_.value; }
  // The text of one row as bytes (trailing blanks kept), for tests and screendumps.
  std::string row_text(int row) const;

 private:
  void put_glyph(uint8_t ch);
  void line_end();
  void scroll_text_area();
  Cell blank() const;

  using Line = std::array<Cell, SCREEN_COLS>;
  Line& line_at(int row) { return cells_[order_[row - 1]]; }  // row 1-25
  const Line& line_at(int row) const { return cells_[order_[row - 1]]; }

  std::array<Line, SCREEN_ROWS> cells_{};
  // Where each row on the screen is kept in cells_: scrolling moves these, not the rows.
  std::array<uint8_t, SCREEN_ROWS> order_{};
  int row_ = 1, col_ = 1;
  bool wrap_pending_ = false;  // column 80 written; the next glyph starts a new row
  bool cursor_visible_ = false;
  uint8_t fg_ = 7, bg_ = 0;
  bool blink_ = false;
  int border_ = 0;
  int bells_ = 0;
  bool reverse_text_area_ = false;
  // A screen assigned over another is a change of it: the count never goes back, so a
  // renderer that showed a later count than the one copied in cannot take it for unchanged.
  struct Generation {
    uint64_t value = 1;
    Generation() = default;
    Generation(const Generation&) = default;
    Generation& operator=(const Generation& other) {
      value = std::max(value, other.value) + 1;
      return *this;
    }
    Generation& operator++() {
      ++value;
      return *this;
    }
  };
  Generation generation_;
  History* history_ = nullptr;
};

}  // namespace vox
