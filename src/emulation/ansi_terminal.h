#pragma once
// The ANSI mode's interpreter: a VT102 subset with the additions bulletin-board art
// expects, applying what the escape parser recognises to the screen model. The remote's
// area is rows 1-24; row 25 belongs to the program and nothing received touches it.
//
// Two flavours share it. A VT host's (`vt`): ED 2 leaves the cursor where it is, CSI M
// deletes lines, controls without a meaning are dropped. Bulletin-board art's (`bbs`), after
// the DOS console driver: every control but BEL, BS, HT, LF, CR and ESC is its code-page-437
// glyph, ED 2 homes, CSI M without a parameter (and CSI N) starts a tune that runs to SO
// and is never drawn, blink is the bright background once the art asks with CSI ?33h (iCE
// colours), SUB ends a file, and the SAUCE record after it is not drawn.
//
// The only bytes this produces for the remote are the answers to a status report (DSR 5n,
// 6n), to a request for the device attributes (as a VT102) and for the terminal's
// parameters (DECREQTPARM). Everything else a host may ask for (titles, clipboard, mouse
// reports) is parsed and dropped. The alternate screen is kept as full-screen programs on a
// host expect: leaving one brings back rows 1-24 as they were before it started.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "emulation/escape_parser.h"
#include "platform/base/screen.h"

namespace vox {

enum class AnsiFlavour : uint8_t { vt, bbs };

class AnsiTerminal : private ParserHandler {
 public:
  // Takes the screen's current colours as the default colours (SGR 0, 39, 49).
  explicit AnsiTerminal(Screen& screen, AnsiFlavour flavour = AnsiFlavour::vt);
  // Gives the screen back its normal colours (the reverse screen ends with the engine).
  ~AnsiTerminal() override;
  AnsiTerminal(const AnsiTerminal&) = delete;
  AnsiTerminal& operator=(const AnsiTerminal&) = delete;

  // Bytes from the line, code page 437 beyond ASCII.
  void feed(std::string_view bytes);
  // One character decoded elsewhere (from UTF-8): drawn as this glyph, never a control.
  void feed_glyph(uint8_t glyph);
  // The hard reset (RIS): modes, tab stops, colours, character sets; rows 1-24 cleared.
  void reset();
  void set_default_colors(int fg, int bg);
  // From now on draws on this screen, with its own cursor there: the program keeps the
  // remote's screen aside while a window of its own covers the one shown.
  void draw_on(Screen& screen);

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
  AnsiFlavour flavour() const { return flavour_; }
  // Bulletin-board art: a tune is being taken apart (nothing is drawn until it ends), or
  // the end of a file is being skipped (its padding and SAUCE record).
  bool in_music() const { return music_; }
  bool skipping_file_end() const { return eof_ != FileEnd::none; }

  // Control bytes without a meaning drawn as their glyphs (also turned on by SGR 11),
  // for art that uses the PC's smileys, arrows and card suits.
  void set_controls_as_glyphs(bool on) { controls_as_glyphs_ = on; }

  // Answers beyond this are dropped: a host flooding requests cannot make us buffer.
  static constexpr size_t MAX_ANSWERS = 1024;
  // A tune longer than this was no tune: the rest of it is drawn.
  static constexpr size_t MAX_MUSIC = 4096;
  // The SAUCE record, and the most its comment block before it may hold (255 lines of 64).
  static constexpr size_t SAUCE_SIZE = 128;
  static constexpr size_t MAX_SAUCE_COMMENTS = 5 + 255 * 64;

 private:
  enum class Charset : uint8_t { ascii, dec_graphics, uk };
  // After SUB in the bbs flavour: padding (more SUBs, NULs), then perhaps a record that
  // starts with one of the two signatures, held while it may still be one, then skipped.
  enum class FileEnd : uint8_t { none, padding, signature, comments, record };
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
  void feed_bbs(std::string_view bytes);
  size_t file_end(const uint8_t* p, size_t n);
  void end_music() { music_ = false; }
  void index();
  void reverse_index();
  void scroll_region_up(int n);
  void move_to(int row, int col);         // absolute, clipped to the remote's area
  void move_origin(int row, int col);     // row relative to the origin under DECOM
  void keep_in_region();
  void reset_pen();
  bool csi_marked(const Sequence& s, uint8_t final);
  bool csi_cursor(const Sequence& s, uint8_t final);
  bool csi_edit(const Sequence& s, uint8_t final);
  void csi_state(const Sequence& s, uint8_t final);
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
  void soft_reset();
  Cell blank() const;
  int top_limit() const { return row_ >= top_ ? top_ : 1; }
  int bottom_limit() const { return row_ <= bottom_ ? bottom_ : TEXT_ROWS; }

  Screen* screen_;
  AnsiFlavour flavour_;
  EscapeParser parser_;
  int row_ = 1, col_ = 1;
  bool pending_ = false;  // column 80 written; the next glyph wraps first
  int seen_row_ = 0, seen_col_ = 0;
  int top_ = 1, bottom_ = TEXT_ROWS;
  bool autowrap_ = true, origin_ = false, insert_ = false, newline_mode_ = false;
  bool cursor_keys_app_ = false, keypad_app_ = false, cursor_on_ = true;
  bool bracketed_paste_ = false;
  bool controls_as_glyphs_ = false, glyph_sgr_ = false;
  bool ice_colours_ = false;      // bbs: blink is the bright background
  bool music_ = false;
  size_t music_length_ = 0;
  FileEnd eof_ = FileEnd::none;
  size_t eof_length_ = 0;          // bytes of the signature, comments or record so far
  const char* signature_ = nullptr;  // the signature being matched
  std::string held_;               // bytes that may begin a signature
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
