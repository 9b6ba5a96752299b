#include "emulation/ansi_terminal.h"

#include <algorithm>
#include <cstdio>

#include "emulation/cp437_map.h"

namespace vox {

namespace {

// ANSI colour numbers (red = 1, blue = 4) to the PC palette (blue = 1, red = 4).
constexpr uint8_t PC_COLOUR[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The DEC special graphics set, 0x5F-0x7E, as code-page-437 glyphs. The control-picture
// symbols and "not equal" have no glyph there and show the stand-in; the scan lines all
// become the one horizontal line the PC has, except the lowest, which is the underscore.
constexpr uint8_t DEC_GRAPHICS[32] = {
    0x20,           0x04,           0xB1,           CP437_STAND_IN,  // _ ` a b
    CP437_STAND_IN, CP437_STAND_IN, CP437_STAND_IN, 0xF8,            // c d e f
    0xF1,           CP437_STAND_IN, CP437_STAND_IN, 0xD9,            // g h i j
    0xBF,           0xDA,           0xC0,           0xC5,            // k l m n
    0xC4,           0xC4,           0xC4,           0xC4,            // o p q r
    '_',            0xC3,           0xB4,           0xC1,            // s t u v
    0xC2,           0xB3,           0xF3,           0xF2,            // w x y z
    0xE3,           CP437_STAND_IN, 0x9C,           0xFA,            // { | } ~
};

// The nearest of the sixteen PC colours to an RGB value, for the 256-colour and direct
// colour forms of SGR 38/48.
int nearest_pc(int r, int g, int b, bool allow_bright) {
  // Indexed by PC colour number with the eight dark colours first, so a search without bright
  // colours simply stops after entry 7.
  static constexpr int RGB[16][3] = {
      {0, 0, 0},      {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
      {170, 0, 0},    {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
      {85, 85, 85},   {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
      {255, 85, 85},  {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
  int best = 0;
  long best_d = -1;
  for (int i = 0; i < (allow_bright ? 16 : 8); ++i) {
    long dr = r - RGB[i][0], dg = g - RGB[i][1], db = b - RGB[i][2];
    long d = dr * dr + dg * dg + db * db;
    // The strict comparison leaves a tie with the lower number, which favours the dark colour.
    if (best_d < 0 || d < best_d) best_d = d, best = i;
  }
  return best;
}

// Numbers 0-15 map directly, 16-231 are a 6x6x6 colour cube and 232-255 a grey ramp. For example
// 208 leaves 192 after subtracting 16, giving levels 5, 2, 0 and so RGB 255, 135, 0. Brown (6) and
// light red (12) are both at squared distance 9725, and brown wins as the first found.
int xterm256_to_pc(int n, bool allow_bright) {
  if (n < 8) return PC_COLOUR[n];
  // 9 becomes 4 | 8 = 12, bright red, as a foreground; as a background it falls back to 4.
  if (n < 16) return PC_COLOUR[n - 8] | (allow_bright ? 8 : 0);
  if (n < 232) {
    static constexpr int LEVEL[6] = {0, 95, 135, 175, 215, 255};
    n -= 16;
    return nearest_pc(LEVEL[n / 36], LEVEL[n / 6 % 6], LEVEL[n % 6], allow_bright);
  }
  // Runs from 8 for 232 to 238 for 255.
  int v = 8 + (n - 232) * 10;
  return nearest_pc(v, v, v, allow_bright);
}

}  // namespace

AnsiTerminal::AnsiTerminal(Screen& screen, AnsiFlavour flavour)
    : screen_(&screen), flavour_(flavour), parser_(*this) {
  default_fg_ = static_cast<uint8_t>(screen.fg_color() & 15);
  default_bg_ = static_cast<uint8_t>(screen.bg_color() & 7);
  reset_state();
}

AnsiTerminal::~AnsiTerminal() { screen_->set_reverse_text_area(false); }

void AnsiTerminal::draw_on(Screen& screen) {
  // Where the program moved the cursor in the remote's area counts first, as at any feed;
  // on row 25 it is the program's own (the split screen's line), not a place to draw.
  if (screen_->cursor_row() <= TEXT_ROWS) adopt_cursor();
  screen_ = &screen;
  sync_cursor();
}

// The pen keeps the colours it has. New defaults reach the text through a later SGR 0, 39 or 49 or
// a reset, while blank() uses the new foreground at once.
void AnsiTerminal::set_default_colors(int fg, int bg) {
  default_fg_ = static_cast<uint8_t>(fg & 15);
  default_bg_ = static_cast<uint8_t>(bg & 7);
  update_look();
}

void AnsiTerminal::reset_state() {
  parser_.reset();
  top_ = 1;
  bottom_ = TEXT_ROWS;
  autowrap_ = true;
  origin_ = insert_ = newline_mode_ = false;
  cursor_keys_app_ = keypad_app_ = bracketed_paste_ = false;
  cursor_on_ = true;
  glyph_sgr_ = false;
  screen_->set_reverse_text_area(false);
  ice_colours_ = false;
  music_ = false;
  eof_ = FileEnd::none;
  held_.clear();
  reset_pen();
  main_rows_.clear();  // a reset shows the main screen, cleared with the rest
  tabs_.fill(false);
  for (int c = 9; c <= SCREEN_COLS; c += 8) tabs_[c] = true;
  last_glyph_ = ' ';
  pending_ = false;
  update_look();
}

// The pen, the character sets and the saved cursor as after a reset, for both resets.
void AnsiTerminal::reset_pen() {
  pen_ = Attributes{};
  pen_.fg = default_fg_ & 7;
  pen_.bg = default_bg_;
  bold_ = false;
  bright_colour_ = default_fg_ >= 8;
  g_[0] = g_[1] = Charset::ascii;
  gl_ = 0;
  have_saved_ = false;
}

// DECSTR, which hosts send to initialise a terminal (tput init): the modes and the pen as
// after a reset, with the screen and the tab stops kept.
void AnsiTerminal::soft_reset() {
  cursor_on_ = true;
  screen_->show_cursor(true);
  insert_ = origin_ = false;
  autowrap_ = true;
  cursor_keys_app_ = keypad_app_ = false;
  top_ = 1;
  bottom_ = TEXT_ROWS;
  reset_pen();
  update_look();
}

void AnsiTerminal::reset() {
  reset_state();
  screen_->erase_rows(1, TEXT_ROWS, blank());
  row_ = col_ = 1;
  screen_->show_cursor(true);
  sync_cursor();
}

// The swap empties answers_, so each answer is handed out once.
std::string AnsiTerminal::take_answers() {
  std::string a;
  a.swap(answers_);
  return a;
}

void AnsiTerminal::answer(std::string_view bytes) {
  // An answer that does not fit is dropped whole, so the remote is never sent half a sequence.
  if (answers_.size() + bytes.size() <= MAX_ANSWERS) answers_.append(bytes);
}

void AnsiTerminal::update_look() {
  Attributes a = pen_;
  a.bright = bold_ || bright_colour_;
  if (ice_colours_ && a.blink) {
    a.blink = false;
    a.bright_bg = true;
  }
  look_ = a.cell(' ');
}

Cell AnsiTerminal::blank() const {
  Cell c;
  c.ch = ' ';
  c.fg = default_fg_;
  const bool bright = pen_.bright_bg || (ice_colours_ && pen_.blink);
  c.bg = static_cast<uint8_t>(pen_.bg | (bright ? 8 : 0));
  c.blink = false;
  return c;
}

// The program may have moved the cursor itself (row 25, a cleared screen) between
// chunks: then its position counts and any pending wrap is forgotten.
void AnsiTerminal::adopt_cursor() {
  if (screen_->cursor_row() == seen_row_ && screen_->cursor_column() == seen_col_) return;
  row_ = std::min(screen_->cursor_row(), TEXT_ROWS);
  col_ = std::clamp(screen_->cursor_column(), 1, SCREEN_COLS);
  pending_ = false;
  keep_in_region();
}

// Under origin mode the remote addresses only its region, so the cursor can never be outside
// it: a position report relative to the top margin would otherwise come out as 0 or less.
void AnsiTerminal::keep_in_region() {
  if (origin_) row_ = std::clamp(row_, top_, bottom_);
}

void AnsiTerminal::sync_cursor() {
  if (screen_->cursor_row() != row_ || screen_->cursor_column() != col_) screen_->locate(row_, col_);
  seen_row_ = row_;
  seen_col_ = col_;
}

void AnsiTerminal::feed(std::string_view bytes) {
  adopt_cursor();
  if (flavour_ == AnsiFlavour::bbs)
    feed_bbs(bytes);
  else
    parser_.feed(bytes);
  sync_cursor();
}

void AnsiTerminal::feed_glyph(uint8_t glyph) {
  adopt_cursor();
  // A character decoded elsewhere is no part of a signature, but a comment block or the
  // record after one takes any bytes; inside a string it is swallowed with the string.
  const bool file_end_took = eof_ != FileEnd::none && file_end(&glyph, 1) != 0;
  if (!file_end_took && !parser_.absorb_glyph()) {
    if (music_ && music_length_ < MAX_MUSIC) {
      ++music_length_;  // a tune's
    } else {
      end_music();
      put_run(&glyph, 1);
    }
  }
  sync_cursor();
}

// The bbs flavour's end of a file. A DOS file ends at SUB; what follows is padding up to a
// block (SUBs or NULs) and, in art, the SAUCE record ("SAUCE00" and 121 bytes), perhaps
// after a comment block ("COMNT" and lines of 64). None of it is drawn. Anything else after
// the SUB is the remote going on, and is drawn as usual, as are the bytes held while they
// could still have begun a signature.
void AnsiTerminal::feed_bbs(std::string_view bytes) {
  auto p = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t n = bytes.size();
  while (n > 0) {
    if (eof_ != FileEnd::none) {
      size_t used = file_end(p, n);
      p += used;
      n -= used;
      if (eof_ != FileEnd::none) continue;
    }
    size_t k = 0;
    while (k < n && p[k] != 0x1A) ++k;
    parser_.feed(std::string_view(reinterpret_cast<const char*>(p), k));
    if (k == n) return;
    parser_.feed("\x1a");  // cuts a sequence short, as in the other flavour
    eof_ = FileEnd::padding;
    p += k + 1;
    n -= k + 1;
  }
}

// Takes what belongs to the end of a file from p; returns how many bytes it took (0 when
// the end is over and p is ordinary text again). Held bytes that turn out to be text are
// drawn first.
size_t AnsiTerminal::file_end(const uint8_t* p, size_t n) {
  static constexpr char SAUCE[] = "SAUCE00";
  static constexpr char COMNT[] = "COMNT";
  size_t i = 0;
  while (i < n && eof_ != FileEnd::none) {
    const uint8_t b = p[i];
    switch (eof_) {
      case FileEnd::none:
        break;
      case FileEnd::padding:
        if (b == 0x1A || b == 0x00) {
          ++i;
        } else if (b == 'S' || b == 'C') {
          signature_ = b == 'S' ? SAUCE : COMNT;
          held_.assign(1, static_cast<char>(b));
          eof_ = FileEnd::signature;
          ++i;
        } else {
          eof_ = FileEnd::none;
        }
        break;
      case FileEnd::signature:
        if (b == static_cast<uint8_t>(signature_[held_.size()])) {
          held_.push_back(static_cast<char>(b));
          ++i;
          if (signature_[held_.size()] == 0) {
            eof_length_ = held_.size();
            eof_ = signature_ == SAUCE ? FileEnd::record : FileEnd::comments;
            held_.clear();
          }
        } else {
          // Not a signature after all: what was held is text, and so is this byte.
          eof_ = FileEnd::none;
          std::string text;
          text.swap(held_);
          parser_.feed(text);
        }
        break;
      case FileEnd::comments:
        // The comment lines run up to the record's signature; a block longer than any
        // record can have was not one, and what follows it is drawn.
        if (eof_length_ >= MAX_SAUCE_COMMENTS + sizeof SAUCE - 1) {
          eof_ = FileEnd::none;
          held_.clear();
          break;
        }
        ++i;
        ++eof_length_;
        held_.push_back(static_cast<char>(b));
        if (held_.size() > sizeof SAUCE - 1) held_.erase(0, 1);
        if (held_ == SAUCE) {
          eof_ = FileEnd::record;
          eof_length_ = held_.size();
          held_.clear();
        }
        break;
      case FileEnd::record:
        // Counted in bytes, or in characters where a UTF-8 decoder sits in front: a record
        // with multi-byte characters in it then takes a byte more for each.
        ++i;
        if (++eof_length_ >= SAUCE_SIZE) eof_ = FileEnd::none;
        break;
    }
  }
  return i;
}

void AnsiTerminal::print(const uint8_t* bytes, size_t n) {
  if (music_) {
    // A tune is never drawn, however it is spelt; one that runs on past any tune's length
    // was something else, and the rest of it shows.
    const size_t room = MAX_MUSIC - music_length_;
    if (n <= room) {
      music_length_ += n;
      return;
    }
    end_music();
    bytes += room;
    n -= room;
  }
  Charset cs = g_[gl_];
  if (cs == Charset::ascii) {
    put_run(bytes, n);
    return;
  }
  uint8_t buf[SCREEN_COLS];
  while (n > 0) {
    size_t k = std::min<size_t>(n, sizeof buf);
    for (size_t i = 0; i < k; ++i) {
      uint8_t b = bytes[i];
      if (cs == Charset::dec_graphics && b >= 0x5F && b <= 0x7E)
        b = DEC_GRAPHICS[b - 0x5F];
      else if (cs == Charset::uk && b == '#')
        b = 0x9C;  // the pound sign
      buf[i] = b;
    }
    put_run(buf, k);
    bytes += k;
    n -= k;
  }
}

void AnsiTerminal::put_run(const uint8_t* bytes, size_t n) {
  if (n == 0) return;
  last_glyph_ = bytes[n - 1];
  while (n > 0) {
    if (pending_) {
      if (autowrap_) {
        col_ = 1;
        index();
      }
      pending_ = false;
    }
    int space = SCREEN_COLS - col_ + 1;
    int k = static_cast<int>(std::min<size_t>(n, static_cast<size_t>(space)));
    if (!autowrap_ && static_cast<size_t>(space) < n) {
      // Without wrapping, everything past the margin lands on column 80 in turn, so only
      // the last of it stays there.
      if (insert_) screen_->insert_cells(row_, col_, space, blank());
      screen_->write_run(row_, col_, bytes, space - 1, look_);
      screen_->write_run(row_, SCREEN_COLS, bytes + n - 1, 1, look_);
      col_ = SCREEN_COLS;
      return;
    }
    if (insert_) screen_->insert_cells(row_, col_, k, blank());
    screen_->write_run(row_, col_, bytes, k, look_);
    bytes += k;
    n -= static_cast<size_t>(k);
    col_ += k;
    if (col_ > SCREEN_COLS) {
      col_ = SCREEN_COLS;
      pending_ = autowrap_;
    }
  }
}

void AnsiTerminal::index() {
  if (row_ == bottom_)
    scroll_region_up(1);
  else if (row_ < TEXT_ROWS)
    ++row_;
}

// Rows that leave the top of the whole area go into the history; those leaving a region
// further down, or the alternate screen, were never the remote's text scrolling by.
void AnsiTerminal::scroll_region_up(int n) {
  if (top_ == 1 && main_rows_.empty())
    screen_->scroll_into_history(bottom_, n, blank());
  else
    screen_->scroll_up(top_, bottom_, n, blank());
}

void AnsiTerminal::reverse_index() {
  if (row_ == top_)
    screen_->scroll_down(top_, bottom_, 1, blank());
  else if (row_ > 1)
    --row_;
}

// Drops a pending wrap, since after an explicit move the next glyph belongs at the new position.
void AnsiTerminal::move_to(int row, int col) {
  row_ = std::clamp(row, 1, TEXT_ROWS);
  col_ = std::clamp(col, 1, SCREEN_COLS);
  pending_ = false;
}

// With origin mode on and a region of rows 5-10, row 1 means 5, and row 20 becomes 24 and is held
// at 10.
void AnsiTerminal::move_origin(int row, int col) {
  if (origin_)
    move_to(std::clamp(row + top_ - 1, top_, bottom_), col);
  else
    move_to(row, col);
}

void AnsiTerminal::execute(uint8_t c) {
  if (music_) {
    // A tune ends at SO; CAN and SUB cut it short. Other controls inside one are dropped.
    if (c == 0x0E || c == 0x18 || c == 0x1A) end_music();
    return;
  }
  if (flavour_ == AnsiFlavour::bbs) {
    // The DOS console driver acts on these and draws every other control as its glyph.
    switch (c) {
      case 0x07: case 0x08: case 0x09: case 0x0A: case 0x0D: break;
      case 0x1A: return;  // the end of a file (see feed_bbs)
      default: put_run(&c, 1); return;
    }
  }
  switch (c) {
    case 0x07:
      screen_->ring();
      return;
    case 0x08:
      if (pending_)
        pending_ = false;
      else if (col_ > 1)
        --col_;
      return;
    case 0x09: {
      pending_ = false;
      int c2 = col_ + 1;
      while (c2 < SCREEN_COLS && !tabs_[c2]) ++c2;
      col_ = std::min(c2, SCREEN_COLS);
      return;
    }
    case 0x0A:
    case 0x0B:
    case 0x0C:
      pending_ = false;
      index();
      if (newline_mode_) col_ = 1;
      return;
    case 0x0D:
      pending_ = false;
      col_ = 1;
      return;
    case 0x0E:
      gl_ = 1;
      return;
    case 0x0F:
      gl_ = 0;
      return;
    case 0x00:
    case 0x18:
    case 0x1A:
      return;
    default:
      if (controls_as_glyphs_ || glyph_sgr_) put_run(&c, 1);
      return;
  }
}

// There is one slot, shared by ESC 7, CSI s and screen mode 1049, so a later save replaces the
// earlier one.
void AnsiTerminal::save() {
  saved_.row = row_;
  saved_.col = col_;
  saved_.pending = pending_;
  saved_.origin = origin_;
  saved_.pen = pen_;
  saved_.bold = bold_;
  saved_.bright_colour = bright_colour_;
  saved_.g[0] = g_[0];
  saved_.g[1] = g_[1];
  saved_.gl = gl_;
  have_saved_ = true;
}

void AnsiTerminal::restore() {
  if (!have_saved_) {
    // Nothing saved: the home position and the default rendition, as a VT does.
    Saved fresh;
    fresh.pen.fg = default_fg_ & 7;
    fresh.pen.bg = default_bg_;
    fresh.bright_colour = default_fg_ >= 8;
    saved_ = fresh;
  }
  row_ = std::clamp(saved_.row, 1, TEXT_ROWS);
  col_ = saved_.col;
  pending_ = saved_.pending;
  origin_ = saved_.origin;
  // The margins may have moved since the save: a VT puts the restored cursor back inside them.
  keep_in_region();
  pen_ = saved_.pen;
  bold_ = saved_.bold;
  bright_colour_ = saved_.bright_colour;
  g_[0] = saved_.g[0];
  g_[1] = saved_.g[1];
  gl_ = saved_.gl;
  update_look();
}

void AnsiTerminal::esc_dispatch(const Sequence& s, uint8_t final) {
  end_music();
  uint8_t in = s.intermediate();
  if (s.intermediate_count == 0) {
    switch (final) {
      case '7': save(); break;
      case '8': restore(); break;
      case 'D': pending_ = false; index(); break;
      case 'E': pending_ = false; col_ = 1; index(); break;
      case 'M': pending_ = false; reverse_index(); break;
      case 'H': tabs_[col_] = true; break;
      case 'Z': answer("\x1b[?6c"); break;  // DECID, the old form of the attributes request
      case 'c': reset(); break;
      case '=': keypad_app_ = true; break;
      case '>': keypad_app_ = false; break;
      default: break;
    }
    return;
  }
  if (in == '#' && final == '8') {  // DECALN: the alignment pattern
    Cell e = Attributes{}.cell('E');
    screen_->erase_rows(1, TEXT_ROWS, e);
    top_ = 1;
    bottom_ = TEXT_ROWS;
    move_to(1, 1);
    return;
  }
  if (in == '(' || in == ')') {
    Charset cs = final == '0' ? Charset::dec_graphics : final == 'A' ? Charset::uk : Charset::ascii;
    g_[in == ')' ? 1 : 0] = cs;
  }
}

void AnsiTerminal::erase_display(int how) {
  Cell b = blank();
  switch (how) {
    case 0:
      screen_->erase_cells(row_, col_, SCREEN_COLS, b);
      if (row_ < TEXT_ROWS) screen_->erase_rows(row_ + 1, TEXT_ROWS, b);
      break;
    case 1:
      if (row_ > 1) screen_->erase_rows(1, row_ - 1, b);
      screen_->erase_cells(row_, 1, col_, b);
      break;
    case 2:
      // Art also goes home, as the DOS console driver did and art files expect (home is
      // the top margin under origin mode, as for CUP); a VT leaves the cursor where it is.
      screen_->erase_rows(1, TEXT_ROWS, b);
      if (flavour_ == AnsiFlavour::bbs) move_origin(1, 1);
      break;
    default:
      break;
  }
}

void AnsiTerminal::erase_line(int how) {
  Cell b = blank();
  if (how == 0)
    screen_->erase_cells(row_, col_, SCREEN_COLS, b);
  else if (how == 1)
    screen_->erase_cells(row_, 1, col_, b);
  else if (how == 2)
    screen_->erase_cells(row_, 1, SCREEN_COLS, b);
}

void AnsiTerminal::set_mode(const Sequence& s, bool on) {
  for (int i = 0; i < s.param_count; ++i) {
    int m = s.value(i, -1);
    if (s.private_marker == '?') {
      switch (m) {
        case 1: cursor_keys_app_ = on; break;
        case 5:  // DECSCNM: the whole area in reverse, shown so; the cells stay as they are
          screen_->set_reverse_text_area(on);
          break;
        case 33:  // art's iCE colours: blink becomes the bright background
          if (flavour_ == AnsiFlavour::bbs) {
            ice_colours_ = on;
            update_look();
          }
          break;
        case 3:  // DECCOLM: there are no 132 columns, but the switch clears as a VT's does
          top_ = 1;
          bottom_ = TEXT_ROWS;
          screen_->erase_rows(1, TEXT_ROWS, blank());
          move_to(1, 1);
          break;
        case 6: origin_ = on; move_origin(1, 1); break;
        case 7: autowrap_ = on; if (!on) pending_ = false; break;
        case 25:
          cursor_on_ = on;
          screen_->show_cursor(on);
          break;
        case 47:
        case 1047:
        case 1049: switch_screen(on, m == 1049); break;
        case 2004: bracketed_paste_ = on; break;
        default: break;
      }
    } else if (s.private_marker == 0) {
      if (m == 4) insert_ = on;
      if (m == 20) newline_mode_ = on;
    }
  }
}

// The alternate screen starts blank each time (there is no second grid to keep between
// visits); 1049 also saves the cursor on the way in and restores it on the way out.
void AnsiTerminal::switch_screen(bool to_alternate, bool with_cursor) {
  const bool shown = !main_rows_.empty();
  if (to_alternate == shown) return;
  if (to_alternate) {
    if (with_cursor) save();
    main_rows_.reserve(TEXT_ROWS * SCREEN_COLS);
    for (int r = 1; r <= TEXT_ROWS; ++r)
      for (int c = 1; c <= SCREEN_COLS; ++c) main_rows_.push_back(screen_->cell(r, c));
    screen_->erase_rows(1, TEXT_ROWS, blank());
    return;
  }
  for (int r = 1; r <= TEXT_ROWS; ++r)
    for (int c = 1; c <= SCREEN_COLS; ++c) {
      const Cell& cell = main_rows_[(r - 1) * SCREEN_COLS + (c - 1)];
      screen_->write_run(r, c, &cell.ch, 1, cell);
    }
  main_rows_.clear();
  if (with_cursor) restore();
}

void AnsiTerminal::select_graphic(const Sequence& s) {
  if (s.param_count == 0) {
    Sequence zero;
    zero.param_count = 1;
    zero.params[0] = 0;
    select_graphic(zero);
    return;
  }
  for (int i = 0; i < s.param_count; ++i) {
    int v = s.value(i, 0);
    switch (v) {
      case 0:
        pen_ = Attributes{};
        pen_.fg = default_fg_ & 7;
        pen_.bg = default_bg_;
        bold_ = false;
        bright_colour_ = default_fg_ >= 8;
        glyph_sgr_ = false;
        break;
      case 1: bold_ = true; break;
      case 2: case 22: bold_ = false; break;
      case 4: pen_.underline = true; break;
      case 24: pen_.underline = false; break;
      case 5: case 6: pen_.blink = true; break;
      case 25: pen_.blink = false; break;
      case 7: pen_.reverse = true; break;
      case 27: pen_.reverse = false; break;
      case 8: pen_.conceal = true; break;
      case 28: pen_.conceal = false; break;
      case 10: glyph_sgr_ = false; break;
      case 11: case 12: glyph_sgr_ = true; break;
      case 39:
        pen_.fg = default_fg_ & 7;
        bright_colour_ = default_fg_ >= 8;
        break;
      case 49: pen_.bg = default_bg_; pen_.bright_bg = false; break;
      case 38:
      case 48: {
        int pc = -1;
        if (s.value(i + 1, -1) == 5 && i + 2 < s.param_count) {
          pc = xterm256_to_pc(std::min(s.value(i + 2, 0), 255), v == 38);
          i += 2;
        } else if (s.value(i + 1, -1) == 2 && i + 4 < s.param_count) {
          pc = nearest_pc(std::min(s.value(i + 2, 0), 255), std::min(s.value(i + 3, 0), 255),
                          std::min(s.value(i + 4, 0), 255), v == 38);
          i += 4;
        } else {
          i = s.param_count;  // a form we cannot read: the rest of the list is unreliable
        }
        if (pc >= 0 && v == 38) {
          pen_.fg = static_cast<uint8_t>(pc & 7);
          bright_colour_ = pc >= 8;
        } else if (pc >= 0) {
          pen_.bg = static_cast<uint8_t>(pc & 7);
          pen_.bright_bg = false;
        }
        break;
      }
      default:
        if (v >= 30 && v <= 37) {
          pen_.fg = PC_COLOUR[v - 30];
          bright_colour_ = false;
        } else if (v >= 40 && v <= 47) {
          pen_.bg = PC_COLOUR[v - 40];
          pen_.bright_bg = false;
        } else if (v >= 90 && v <= 97) {
          pen_.fg = PC_COLOUR[v - 90];
          bright_colour_ = true;
        } else if (v >= 100 && v <= 107) {
          pen_.bg = PC_COLOUR[v - 100];
          pen_.bright_bg = true;
        }
        break;
    }
  }
  update_look();
}

void AnsiTerminal::csi_dispatch(const Sequence& s, uint8_t final) {
  end_music();
  // In this order: what a marker or an intermediate makes of it, then the plain forms.
  if (csi_marked(s, final)) return;
  if (csi_cursor(s, final)) return;
  if (csi_edit(s, final)) return;
  csi_state(s, final);
}

// The sequences with an intermediate or a private marker, and the BBS tune; true when the
// sequence was one of them (handled or dropped).
bool AnsiTerminal::csi_marked(const Sequence& s, uint8_t final) {
  if (s.intermediate() == '!' && final == 'p' && !s.private_marker) {
    soft_reset();
    return true;
  }
  if (s.intermediate_count) return true;
  if (s.private_marker == '?') {
    if (final == 'h' || final == 'l') set_mode(s, final == 'h');
    if (final == 'J') erase_display(s.value(0));
    if (final == 'K') erase_line(s.value(0));
    return true;
  }
  if (s.private_marker == '=' && flavour_ == AnsiFlavour::bbs && (final == 'h' || final == 'l')) {
    // The DOS driver's own mode sequence: 7 is line wrap; the others pick video modes.
    if (s.value(0, -1) == 7) autowrap_ = final == 'h';
    if (!autowrap_) pending_ = false;
    return true;
  }
  if (s.private_marker) return true;
  if (flavour_ == AnsiFlavour::bbs && s.param_count == 0 && (final == 'M' || final == 'N')) {
    // A tune in the BASIC play language (MF, MB and the notes after it), up to SO.
    music_ = true;
    music_length_ = 0;
    return true;
  }
  return false;
}

// Cursor movement and tab stops' moves.
bool AnsiTerminal::csi_cursor(const Sequence& s, uint8_t final) {
  int n = s.count(0);
  switch (final) {
    case 'A': move_to(std::max(row_ - n, top_limit()), col_); break;
    case 'B': case 'e': move_to(std::min(row_ + n, bottom_limit()), col_); break;
    case 'C': case 'a': move_to(row_, col_ + n); break;
    case 'D': move_to(row_, col_ - std::min(n, SCREEN_COLS)); break;
    case 'E': move_to(std::min(row_ + n, bottom_limit()), 1); break;
    case 'F': move_to(std::max(row_ - n, top_limit()), 1); break;
    case 'G': case '`': move_to(row_, n); break;
    case 'd': move_origin(n, col_); break;
    case 'H': case 'f': move_origin(n, s.count(1)); break;
    case 'I':
      for (int i = 0; i < std::min(n, SCREEN_COLS); ++i) execute(0x09);
      break;
    case 'Z':
      pending_ = false;
      for (int i = 0; i < std::min(n, SCREEN_COLS) && col_ > 1; ++i) {
        --col_;
        while (col_ > 1 && !tabs_[col_]) --col_;
      }
      break;
    default:
      return false;
  }
  return true;
}

// Erasing, inserting, deleting, scrolling and repeating.
bool AnsiTerminal::csi_edit(const Sequence& s, uint8_t final) {
  int n = s.count(0);
  switch (final) {
    case 'J': erase_display(s.value(0)); break;
    case 'K': erase_line(s.value(0)); break;
    case 'X':
      pending_ = false;
      screen_->erase_cells(row_, col_, std::min(col_ + n - 1, SCREEN_COLS), blank());
      break;
    case '@': pending_ = false; screen_->insert_cells(row_, col_, n, blank()); break;
    case 'P': pending_ = false; screen_->delete_cells(row_, col_, n, blank()); break;
    case 'L':
    case 'M':
      if (row_ >= top_ && row_ <= bottom_) {
        if (final == 'L')
          screen_->scroll_down(row_, bottom_, n, blank());
        else
          screen_->scroll_up(row_, bottom_, n, blank());
        move_to(row_, 1);
      }
      break;
    case 'S': scroll_region_up(n); break;
    case 'T':
      if (s.param_count <= 1) screen_->scroll_down(top_, bottom_, n, blank());
      break;
    case 'b': {
      // Repeat the last glyph; bounded by what fits on the area, so a short sequence
      // cannot make us write more than a screenful.
      int k = std::min(n, SCREEN_COLS * TEXT_ROWS);
      uint8_t run[SCREEN_COLS];
      std::fill(std::begin(run), std::end(run), last_glyph_);
      while (k > 0) {
        int m = std::min(k, SCREEN_COLS);
        put_run(run, static_cast<size_t>(m));
        k -= m;
      }
      break;
    }
    default:
      return false;
  }
  return true;
}

// Modes, renditions, reports, tab stops, margins and the saved cursor.
void AnsiTerminal::csi_state(const Sequence& s, uint8_t final) {
  switch (final) {
    case 'g':
      if (s.value(0) == 0) tabs_[col_] = false;
      if (s.value(0) == 3) tabs_.fill(false);
      break;
    case 'h': set_mode(s, true); break;
    case 'l': set_mode(s, false); break;
    case 'm': select_graphic(s); break;
    case 'n':
      if (s.value(0) == 5) answer("\x1b[0n");
      if (s.value(0) == 6) {
        char buf[32];
        int r = origin_ ? row_ - top_ + 1 : row_;
        std::snprintf(buf, sizeof buf, "\x1b[%d;%dR", r, col_);
        answer(buf);
      }
      break;
    case 'c':
      if (s.value(0) == 0) answer("\x1b[?6c");
      break;
    case 'x':
      // DECREQTPARM: no parity, eight bits, 38400 bits/s both ways. 0 asks for reports
      // unsolicited too (2), 1 only when asked (3); there are none unsolicited.
      if (s.value(0) == 0) answer("\x1b[2;1;1;128;128;1;0x");
      if (s.value(0) == 1) answer("\x1b[3;1;1;128;128;1;0x");
      break;
    case 'r': {
      int t = s.count(0, 1), b = std::min(s.count(1, TEXT_ROWS), TEXT_ROWS);
      if (t < b) {
        top_ = t;
        bottom_ = b;
        move_origin(1, 1);
      }
      break;
    }
    case 's':
      if (s.param_count == 0) save();
      break;
    case 'u':
      if (s.param_count == 0) restore();
      break;
    default:
      break;
  }
}

}  // namespace vox
