#pragma once
// The ANSI mode's interpreter: a VT102 subset with the additions bulletin-board art
// expects, applying what the escape parser recognises to the screen model. The remote's
// area is rows 1-24; row 25 belongs to the program and nothing received touches it.
//
// The only bytes this produces for the remote are the answers to a status report (DSR 5n,
// 6n) and to a request for the device attributes (as a VT102). Everything else a host may
// ask for (titles, clipboard, mouse reports) is parsed and dropped. The alternate screen is
// kept as full-screen programs on a host expect: leaving one brings back rows 1-24 as they
// were before it started.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "emulation/escape_parser.h"
#include "platform/base/screen.h"

namespace vox {

class AnsiTerminal : private ParserHandler {
 public:
  // Takes the screen's current colours as the default colours (SGR 0, 39, 49).
  explicit AnsiTerminal(Screen& screen);

  // Bytes from the line, code page 437 beyond ASCII.
  void feed(std::string_view bytes);
  // One character decoded elsewhere (from UTF-8): drawn as this glyph, never a control.
  void feed_glyph(uint8_t glyph);
  // The hard reset (RIS): modes, tab stops, colours, character sets; rows 1-24 cleared.
  void reset();
  void set_default_colors(int fg, int bg);

  // The answers owed to the remote since the last call, to be sent as they are.
  std::string take_answers();

  // State the key side reads.
  bool cursor_keys_application() const { return cursor_keys_app_; }  // DECCKM: ESC O A...
  bool keypad_application() const { return keypad_app_; }            // DECKPAM
  bool bracketed_paste() const { return bracketed_paste_; }           // ?2004: pastes marked
  bool newline_mode() const { return newline_mode_; }                 // LNM: Enter sends CR LF
  bool cursor_enabled() const { return cursor_on_; }                  // DECTCEM
  EscapeParser::State parser_state() const { return parser_.state(); }
  // The scrolling region (rows, inclusive) and origin mode: what a position report counts from.
  int top_margin() const { return top_; }
  int bottom_margin() const { return bottom_; }
  bool origin_mode() const { return origin_; }

  // Control bytes without a meaning drawn as their glyphs (also turned on by SGR 11),
  // for art that uses the PC's smileys, arrows and card suits.
  void set_controls_as_glyphs(bool on) { controls_as_glyphs_ = on; }

  // Answers beyond this are dropped: a host flooding requests cannot make us buffer.
  static constexpr size_t MAX_ANSWERS = 1024;

 private:
  enum class Charset : uint8_t { ascii, dec_graphics, uk };
  struct Saved {
    int row = 1, col = 1;
    bool pending = false;
    bool origin = false;
    Attributes pen;
    bool bold = false, bright_colour = false;
    Charset g[2] = {Charset::ascii, Charset::ascii};
    int gl = 0;
  };

  void print(const uint8_t* bytes, size_t n) override;
  void execute(uint8_t control) override;
  void esc_dispatch(const Sequence& s, uint8_t final) override;
  void csi_dispatch(const Sequence& s, uint8_t final) override;

  void adopt_cursor();
  void sync_cursor();
  void put_run(const uint8_t* bytes, size_t n);
  void index();
  void reverse_index();
  void move_to(int row, int col);         // absolute, clipped to the remote's area
  void move_origin(int row, int col);     // row relative to the origin under DECOM
  void keep_in_region();
  void set_mode(const Sequence& s, bool on);
  void switch_screen(bool to_alternate, bool with_cursor);
  void select_graphic(const Sequence& s);
  void erase_display(int how);
  void erase_line(int how);
  void save();
  void restore();
  void answer(std::string_view bytes);
  void update_look();
  void reset_state();
  Cell blank() const;
  int top_limit() const { return row_ >= top_ ? top_ : 1; }
  int bottom_limit() const { return row_ <= bottom_ ? bottom_ : TEXT_ROWS; }

  Screen& screen_;
  EscapeParser parser_;
  int row_ = 1, col_ = 1;
  bool pending_ = false;  // column 80 written; the next glyph wraps first
  int seen_row_ = 0, seen_col_ = 0;
  int top_ = 1, bottom_ = TEXT_ROWS;
  bool autowrap_ = true, origin_ = false, insert_ = false, newline_mode_ = false;
  bool cursor_keys_app_ = false, keypad_app_ = false, cursor_on_ = true;
  bool bracketed_paste_ = false;
  bool controls_as_glyphs_ = false, glyph_sgr_ = false;
  uint8_t default_fg_ = 7, default_bg_ = 0;
  Attributes pen_;
  bool bold_ = false, bright_colour_ = false;
  Cell look_;
  Charset g_[2] = {Charset::ascii, Charset::ascii};
  int gl_ = 0;
  Saved saved_;
  bool have_saved_ = false;
  std::array<bool, SCREEN_COLS + 1> tabs_{};
  uint8_t last_glyph_ = ' ';
  std::string answers_;
  // Rows 1-24 of the main screen while the alternate one is shown; empty otherwise.
  std::vector<Cell> main_rows_;
};

}  // namespace vox
