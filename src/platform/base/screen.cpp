#include "platform/base/screen.h"

#include <string>

namespace vox {

Screen::Screen() { clear(); }

Cell Screen::blank() const {
  Cell c;
  c.ch = ' ';
  c.fg = fg_;
  c.bg = bg_;
  c.blink = false;
  return c;
}

void Screen::set_colors(int fg, int bg) {
  if (fg < 0) fg = 0;
  fg &= 31;
  blink_ = fg >= 16;
  fg_ = static_cast<uint8_t>(fg & 15);
  bg_ = static_cast<uint8_t>(bg & 7);
}

void Screen::clear() {
  for (auto& r : cells_) r.fill(blank());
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
  return cells_[row - 1][column - 1];
}

std::string Screen::row_text(int row) const {
  std::string s;
  for (int c = 1; c <= SCREEN_COLS; ++c) s.push_back(static_cast<char>(char_at(row, c)));
  return s;
}

void Screen::scroll_text_area() {
  for (int r = 0; r < TEXT_ROWS - 1; ++r) cells_[r] = cells_[r + 1];
  cells_[TEXT_ROWS - 1].fill(blank());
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

void Screen::put_glyph(uint8_t ch) {
  if (wrap_pending_) line_end();
  Cell& c = cells_[row_ - 1][col_ - 1];
  c.ch = ch;
  c.fg = fg_;
  c.bg = bg_;
  c.blink = blink_;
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

}  // namespace vox
