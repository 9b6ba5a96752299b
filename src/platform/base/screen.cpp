/*
 * Keeps an 80 by 25 grid of cells and changes it in two ways. Teletype output goes through print
 * or glyph to put_glyph and line_end, which share the cursor, the current colours and the pending
 * wrap; the cell operations take explicit positions and leave all three alone. Both reach rows
 * through order_, a permutation of the storage rows, so a scroll rotates indexes and then blanks
 * the rows it frees. Rows bound for the history must be pushed before that rotation. Changes to
 * the picture or cursor raise generation_.
 */
#include "platform/base/screen.h"

#include <algorithm>
#include <string>

#include "platform/base/history.h"

namespace vox {

Screen::Screen() { clear(); }

// Blink is left off even while the current colour blinks, and the underline stays at its default,
// off.
Cell Screen::blank() const {
  Cell c;
  c.ch = ' ';
  c.fg = fg_;
  c.bg = bg_;
  c.blink = false;
  return c;
}

// Foreground 20 becomes colour 4 with blink, since 20 is 16 + 4; a negative one becomes 0. Cells
// already written keep their look, so generation_ stays as it is.
void Screen::set_colors(int fg, int bg) {
  if (fg < 0) fg = 0;
  fg &= 31;
  blink_ = fg >= 16;
  fg_ = static_cast<uint8_t>(fg & 15);
  bg_ = static_cast<uint8_t>(bg & 7);
}

void Screen::clear() {
  // The whole screen cleared is the program's own (a command's display): the remote's
  // reverse screen no longer covers it.
  reverse_text_area_ = false;
  for (auto& r : cells_) r.fill(blank());
  // With every cell equal, the order can go back to the identity at no cost.
  for (int r = 0; r < SCREEN_ROWS; ++r) order_[r] = static_cast<uint8_t>(r);
  row_ = col_ = 1;
  wrap_pending_ = false;
  ++generation_;
}

void Screen::locate(int row, int column) {
  if (row < 1) row = 1;
  if (row > SCREEN_ROWS) row = SCREEN_ROWS;
  if (column < 1) column = 1;
  if (column > SCREEN_COLS) column = SCREEN_COLS;
  row_ = row;
  col_ = column;
  wrap_pending_ = false;
  ++generation_;
}

uint8_t Screen::char_at(int row, int column) const { return cell(row, column).ch; }

const Cell& Screen::cell(int row, int column) const {
  if (row < 1) row = 1;
  if (row > SCREEN_ROWS) row = SCREEN_ROWS;
  if (column < 1) column = 1;
  if (column > SCREEN_COLS) column = SCREEN_COLS;
  return line_at(row)[column - 1];
}

// The swap is made on a copy, so the stored colours survive turning the reverse screen on and off.
Cell Screen::shown_cell(int row, int column) const {
  Cell c = cell(row, column);
  if (reverse_text_area_ && row <= TEXT_ROWS) std::swap(c.fg, c.bg);
  return c;
}

// Copies by screen row, because the two screens may hold the same row at different places in
// storage.
void Screen::restore_text_area(const Screen& from) {
  for (int r = 1; r <= TEXT_ROWS; ++r) line_at(r) = from.line_at(r);
  reverse_text_area_ = from.reverse_text_area_;
  row_ = from.row_;
  col_ = from.col_;
  wrap_pending_ = from.wrap_pending_;
  ++generation_;
}

bool Screen::same_text_rows(const Screen& other) const {
  for (int r = 1; r <= TEXT_ROWS; ++r)
    if (line_at(r) != other.line_at(r)) return false;
  return true;
}

std::string Screen::row_text(int row) const {
  std::string s;
  for (int c = 1; c <= SCREEN_COLS; ++c) s.push_back(static_cast<char>(char_at(row, c)));
  return s;
}

void Screen::scroll_text_area() {
  // A transfer scrolls a row per block: the rows change places in the order, not in memory.
  if (history_) history_->push(line_at(1).data(), SCREEN_COLS);
  // Row 1's storage comes round to row 24 and still holds the old text until the fill. Entry 25
  // lies outside the rotated range, so the bottom row stays put.
  std::rotate(order_.begin(), order_.begin() + 1, order_.begin() + TEXT_ROWS);
  line_at(TEXT_ROWS).fill(blank());
}

// CR and LF alike: column 1 of the next row. On row 24 the text area scrolls; on row 25
// (which never scrolls) the text area scrolls and the cursor lands on row 24.
void Screen::line_end() {
  wrap_pending_ = false;
  col_ = 1;
  if (row_ >= TEXT_ROWS) {
    scroll_text_area();
    row_ = TEXT_ROWS;
  } else {
    ++row_;
  }
}

// Writing column 80 leaves the cursor there and only notes the wrap. So 80 glyphs and a CR advance
// one row, not two, and a full last row does not scroll until more output comes.
void Screen::put_glyph(uint8_t ch) {
  if (wrap_pending_) line_end();
  Cell& c = line_at(row_)[col_ - 1];
  c.ch = ch;
  c.fg = fg_;
  c.bg = bg_;
  c.blink = blink_;
  c.underline = false;
  if (col_ == SCREEN_COLS)
    wrap_pending_ = true;
  else
    ++col_;
}

void Screen::print(std::string_view bytes) {
  if (bytes.empty()) return;
  ++generation_;
  for (unsigned char b : bytes) {
    switch (b) {
      case 13:
      case 10:
        line_end();
        break;
      case 7:
        ++bells_;
        break;
      case 12:
        clear();
        break;
      case 28:  // cursor right
        if (wrap_pending_ || col_ == SCREEN_COLS) {
          line_end();
        } else {
          ++col_;
        }
        break;
      case 29:  // cursor left, back over the start of a row to the end of the one above
        // With a wrap pending the cursor already stands on column 80, so stepping back only
        // cancels the wrap.
        if (wrap_pending_) {
          wrap_pending_ = false;
        } else if (col_ > 1) {
          --col_;
        } else if (row_ > 1) {
          --row_;
          col_ = SCREEN_COLS;
        }
        break;
      case 9: {  // at least one blank, then on to the next column 8k+1
        // From column 1 this blanks columns 1 to 8 and stops at 9. Past column 72 there is no
        // further stop, so the pending wrap at column 80 ends the loop.
        put_glyph(' ');
        while (!wrap_pending_ && (col_ - 1) % 8 != 0) put_glyph(' ');
        break;
      }
      default:
        put_glyph(b);
        break;
    }
  }
}

void Screen::glyph(uint8_t ch) {
  ++generation_;
  put_glyph(ch);
}

namespace {
int clip(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
}  // namespace

// A start outside the grid writes nothing, while a long run is cut at the right edge: 5 glyphs
// from column 78 leave 3.
void Screen::write_run(int row, int column, const uint8_t* chars, int n, const Cell& look) {
  if (row < 1 || row > SCREEN_ROWS || column < 1 || column > SCREEN_COLS || n <= 0) return;
  n = std::min(n, SCREEN_COLS - column + 1);
  Cell* c = &line_at(row)[column - 1];
  for (int i = 0; i < n; ++i) {
    c[i] = look;
    c[i].ch = chars[i];
  }
  ++generation_;
}

void Screen::scroll_up(int top, int bottom, int n, const Cell& blank) {
  top = clip(top, 1, SCREEN_ROWS);
  bottom = clip(bottom, 1, SCREEN_ROWS);
  if (top > bottom || n <= 0) return;
  n = std::min(n, bottom - top + 1);
  // For rows 2 to 5 and n = 1, storage order a b c d becomes b c d a, and row 5 is then blanked.
  // When n covers the whole region the rotation changes nothing and every row in it is blanked.
  std::rotate(order_.begin() + top - 1, order_.begin() + top - 1 + n, order_.begin() + bottom);
  for (int r = bottom - n + 1; r <= bottom; ++r) line_at(r).fill(blank);
  ++generation_;
}

// Saves the rows first, as scroll_up reuses their storage and does not itself feed the history.
void Screen::scroll_into_history(int bottom, int n, const Cell& blank) {
  bottom = clip(bottom, 1, TEXT_ROWS);
  if (history_)
    for (int r = 1; r <= std::min(n, bottom); ++r) history_->push(line_at(r).data(), SCREEN_COLS);
  scroll_up(1, bottom, n, blank);
}

void Screen::scroll_down(int top, int bottom, int n, const Cell& blank) {
  top = clip(top, 1, SCREEN_ROWS);
  bottom = clip(bottom, 1, SCREEN_ROWS);
  if (top > bottom || n <= 0) return;
  n = std::min(n, bottom - top + 1);
  // The mirror of scroll_up: a b c d becomes d a b c for n = 1, and the top row is blanked.
  std::rotate(order_.begin() + top - 1, order_.begin() + bottom - n, order_.begin() + bottom);
  for (int r = top; r < top + n; ++r) line_at(r).fill(blank);
  ++generation_;
}

void Screen::insert_cells(int row, int column, int n, const Cell& blank) {
  if (row < 1 || row > SCREEN_ROWS || column < 1 || column > SCREEN_COLS || n <= 0) return;
  auto& line = line_at(row);
  n = std::min(n, SCREEN_COLS - column + 1);
  // Source and target overlap, so the copy runs from the right end. Inserting 2 at column 1 moves
  // columns 1-78 to 3-80 and loses the last two.
  std::move_backward(line.begin() + column - 1, line.end() - n, line.end());
  std::fill(line.begin() + column - 1, line.begin() + column - 1 + n, blank);
  ++generation_;
}

void Screen::delete_cells(int row, int column, int n, const Cell& blank) {
  if (row < 1 || row > SCREEN_ROWS || column < 1 || column > SCREEN_COLS || n <= 0) return;
  auto& line = line_at(row);
  n = std::min(n, SCREEN_COLS - column + 1);
  std::move(line.begin() + column - 1 + n, line.end(), line.begin() + column - 1);
  std::fill(line.end() - n, line.end(), blank);
  ++generation_;
}

void Screen::erase_cells(int row, int from_column, int to_column, const Cell& blank) {
  if (row < 1 || row > SCREEN_ROWS) return;
  from_column = clip(from_column, 1, SCREEN_COLS);
  to_column = clip(to_column, 1, SCREEN_COLS);
  if (from_column > to_column) return;
  auto& line = line_at(row);
  std::fill(line.begin() + from_column - 1, line.begin() + to_column, blank);
  ++generation_;
}

void Screen::erase_rows(int from_row, int to_row, const Cell& blank) {
  from_row = clip(from_row, 1, SCREEN_ROWS);
  to_row = clip(to_row, 1, SCREEN_ROWS);
  for (int r = from_row; r <= to_row; ++r) line_at(r).fill(blank);
  ++generation_;
}

}  // namespace vox
