#include "platform/console/ncurses_console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/errors.h"
#include "platform/console/cp437.h"
#include "platform/console/curses_keys.h"
#include "platform/console/key_decoder.h"
#include "platform/console/resize_notice.h"
#include "platform/console/terminal_type.h"

// Last, and without its function-like macros (clear, move, erase) that would clash
// with ordinary member names.
#define NCURSES_NOMACROS
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace vox {

namespace {

enum class ColourMode { MONO, EIGHT, SIXTEEN };

// PC colour numbers (blue is 1, red is 4) in curses order (red is 1, blue is 4).
constexpr std::array<short, 8> CURSES_COLOUR = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Pair 0 cannot be defined, only assumed: it is made grey on black, the PC's normal text,
// and the numbering puts that combination on 0. The bright backgrounds an emulation may
// ask for follow the 128 pairs of the plain ones.
short pair_number(int fg, int bg) { return static_cast<short>((bg & 8) * 16 + (fg ^ 7) * 8 + (bg & 7)); }

bool locale_is_utf8() {
  const char* cs = nl_langinfo(CODESET);
  return cs && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

[[noreturn]] void fail(const std::string& what) { throw DeviceError(ERR_DEVICE_UNAVAILABLE, what); }

}  // namespace

struct NcursesConsole::Impl {
  SCREEN* term = nullptr;
  FILE* in = nullptr;
  FILE* out = nullptr;
  int tty_fd = -1;
  bool utf8 = true;
  ColourMode colours = ColourMode::MONO;
  bool bright_backgrounds = false;  // pairs for backgrounds 8-15 (else shown as 0-7)
  KeyDecoder decoder;
  ResizeNotice resize;

  // What the host terminal shows, so a paint draws only what changed.
  std::array<Cell, SCREEN_ROWS * SCREEN_COLS> shown{};
  bool shown_valid = false;
  const Screen* shown_screen = nullptr;
  uint64_t shown_generation = 0;
  int shown_rows = 0, shown_cols = 0;
  int shown_border = -1;
  int shown_cursor_row = 0, shown_cursor_col = 0;
  int cursor_state = -1;  // what curs_set was last given
  int64_t last_paint_ms = 0;
  bool hung_up = false;
  bool library_may_hold = true;     // the last look at the library found a key
  int64_t last_library_ms = 0;      // when the library was last asked for keys
  // A wait has watched the terminal since the last look and may have woken for a key (poll(2)
  // did not say the terminal was quiet); when not, a look less than a frame ago still holds
  // (see poll_key).
  bool watched_since_look = true;
  int64_t last_look_ms = 0;
  // Bells rung since the last paint. Each ring would be a write of its own (a stream of
  // random bytes holds a BEL in every 256), so they go out as one bell with the next frame.
  bool bell_pending = false;
  bool paste_marks = false;  // the host terminal was asked to mark pastes

  void ring_pending_bell() {
    if (!bell_pending || !term) return;
    bell_pending = false;
    beep();
  }

  void init_colours();
  void set_cursor(bool visible);
  void draw_cell(int y, int x, const Cell& c);
  void draw_too_small(int rows, int cols);
  void fill_border(int rows, int cols, int y0, int x0, int border);
};

void NcursesConsole::Impl::init_colours() {
  colours = ColourMode::MONO;
  bright_backgrounds = false;
  if (!has_colors() || start_color() == ERR) return;
  if (COLORS >= 16 && COLOR_PAIRS >= 128)
    colours = ColourMode::SIXTEEN;
  else if (COLORS >= 8 && COLOR_PAIRS >= 64)
    colours = ColourMode::EIGHT;
  else
    return;
  assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  const int fgs = colours == ColourMode::SIXTEEN ? 16 : 8;
  bright_backgrounds = colours == ColourMode::SIXTEEN && COLOR_PAIRS >= 256;
  const int bgs = bright_backgrounds ? 16 : 8;
  for (int fg = 0; fg < fgs; ++fg)
    for (int bg = 0; bg < bgs; ++bg) {
      const short p = pair_number(fg, bg);
      if (p == 0) continue;
      const short f = static_cast<short>(CURSES_COLOUR[fg & 7] + (fg >= 8 ? 8 : 0));
      const short b = static_cast<short>(CURSES_COLOUR[bg & 7] + (bg >= 8 ? 8 : 0));
      init_pair(p, f, b);
    }
}

void NcursesConsole::Impl::set_cursor(bool visible) {
  const int want = visible ? 1 : 0;
  if (cursor_state == want) return;
  curs_set(want);  // a terminal without the capability keeps its cursor; nothing to do
  cursor_state = want;
}

void NcursesConsole::Impl::draw_cell(int y, int x, const Cell& c) {
  attr_t attr = A_NORMAL;
  short pair = 0;
  const int bg = bright_backgrounds ? c.bg & 15 : c.bg & 7;
  switch (colours) {
    case ColourMode::SIXTEEN:
      pair = pair_number(c.fg, bg);
      break;
    case ColourMode::EIGHT:
      pair = pair_number(c.fg & 7, bg);
      if (c.fg >= 8) attr |= A_BOLD;
      break;
    case ColourMode::MONO:
      if (c.fg >= 8) attr |= A_BOLD;
      if (bg != 0) attr |= A_REVERSE;
      break;
  }
  if (c.blink) attr |= A_BLINK;
  if (c.underline) attr |= A_UNDERLINE;
  // Only glyphs from the table go out: never a control character, whatever the cell holds.
  wchar_t wc[2] = {utf8 ? static_cast<wchar_t>(cp437_to_unicode(c.ch)) : static_cast<wchar_t>(cp437_to_ascii(c.ch)),
                   L'\0'};
  cchar_t cc;
  setcchar(&cc, wc, attr, pair, nullptr);
  // Writing the bottom-right cell reports an error (the cursor cannot advance); the cell
  // is written all the same.
  mvwadd_wch(stdscr, y, x, &cc);
}

void NcursesConsole::Impl::draw_too_small(int rows, int cols) {
  werase(stdscr);
  const std::string message = "VOXLINE III needs a terminal of at least " + std::to_string(SCREEN_COLS) + " x " +
                              std::to_string(SCREEN_ROWS) + "; this one is " + std::to_string(cols) + " x " +
                              std::to_string(rows) + ".";
  // Word-wrapped to the width, however narrow, and centred.
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < message.size()) {
    size_t end = pos + static_cast<size_t>(cols);
    if (end >= message.size()) {
      end = message.size();
    } else {
      const size_t space = message.rfind(' ', end);
      if (space != std::string::npos && space > pos) end = space;
    }
    lines.push_back(message.substr(pos, end - pos));
    pos = end;
    while (pos < message.size() && message[pos] == ' ') ++pos;
  }
  const int count = static_cast<int>(lines.size());
  const int top = rows > count ? (rows - count) / 2 : 0;
  for (int i = 0; i < count && top + i < rows; ++i) {
    const int len = static_cast<int>(lines[i].size());
    mvwaddnstr(stdscr, top + i, len < cols ? (cols - len) / 2 : 0, lines[i].c_str(), cols);
  }
  set_cursor(false);
}

void NcursesConsole::Impl::fill_border(int rows, int cols, int y0, int x0, int border) {
  Cell blank;
  blank.bg = static_cast<uint8_t>(border & 7);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) {
      const bool inside = y >= y0 && y < y0 + SCREEN_ROWS && x >= x0 && x < x0 + SCREEN_COLS;
      if (!inside) draw_cell(y, x, blank);
    }
}

NcursesConsole::NcursesConsole(Clock& clock) : clock_(clock), impl_(std::make_unique<Impl>()) {}

NcursesConsole::~NcursesConsole() { stop(); }

bool NcursesConsole::active() const { return impl_->term != nullptr; }

void NcursesConsole::start() {
  if (active()) return;
  Impl& m = *impl_;
  // Only the character type: numbers and messages elsewhere must not change with the
  // user's locale. The glyphs need Unicode output; an unset locale (common under ssh and
  // in bare shells) is not a statement about the terminal, which is UTF-8 nearly everywhere.
  std::setlocale(LC_CTYPE, "");
  if (!locale_is_utf8()) std::setlocale(LC_CTYPE, "C.UTF-8");
  m.utf8 = locale_is_utf8();

  const char* type = std::getenv("TERM");
  if (!type || !*type) fail("TERM is not set: the terminal type is unknown");
  m.tty_fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m.tty_fd < 0) fail(std::string("no terminal to run in (/dev/tty: ") + std::strerror(errno) + ")");
  const int out_fd = ::fcntl(m.tty_fd, F_DUPFD_CLOEXEC, 0);
  m.in = ::fdopen(m.tty_fd, "r");
  m.out = out_fd >= 0 ? ::fdopen(out_fd, "w") : nullptr;
  if (m.in) m.tty_fd = -1;  // owned by the stream now
  if (!m.out && out_fd >= 0) ::close(out_fd);
  // The screen is drawn by addressing the cursor: a type that cannot (dumb, printing
  // terminals) would stack every row on the bottom line. Asked before the library starts,
  // so a refused type leaves the terminal untouched.
  const bool no_cursor =
      m.in && m.out && check_terminal_type(type, ::fileno(m.out)) == TypeCheck::NO_CURSOR_ADDRESSING;
  if (m.in && m.out && !no_cursor) m.term = newterm(type, m.out, m.in);
  if (!m.term) {
    const bool opened = m.in && m.out;
    if (m.in) std::fclose(m.in);
    if (m.out) std::fclose(m.out);
    if (m.tty_fd >= 0) ::close(m.tty_fd);
    m.in = m.out = nullptr;
    m.tty_fd = -1;
    if (!opened) fail("cannot open the terminal");
    if (no_cursor)
      fail(std::string("the terminal type \"") + type +
           "\" cannot move the cursor; set TERM to the terminal's real type (for example xterm-256color)");
    fail(std::string("the terminal type \"") + type + "\" is not known here");
  }
  m.tty_fd = ::fileno(m.in);
  set_term(m.term);
  m.tty_fd = ::fileno(m.in);
  set_term(m.term);

  raw();     // every key reaches the program, Ctrl-S and Ctrl-Q included
  noecho();
  nonl();    // Enter arrives as CR, the way the remote wants it
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  typeahead(-1);  // finish every paint even while keys are arriving
  set_escdelay(static_cast<int>(ESC_DELAY_MS));
  // Until the library has once come back from endwin() it takes itself to be starting up
  // and sends its output buffer off after every cursor movement: a paint would go out as a
  // write for every changed row, each one waking the host terminal. Leaving and coming back
  // here, before anything is shown, makes every later paint go out in one piece.
  endwin();
  doupdate();
  m.init_colours();

  m.decoder = KeyDecoder(terminal_key_map());
  m.resize.install();
  m.shown_valid = false;
  m.cursor_state = -1;
  m.set_cursor(false);
}

void NcursesConsole::stop() {
  Impl& m = *impl_;
  if (!m.term) return;
  m.ring_pending_bell();
  m.resize.uninstall();
  set_term(m.term);
  set_paste_marks(false);
  endwin();
  delscreen(m.term);
  m.term = nullptr;
  std::fclose(m.in);
  std::fclose(m.out);
  m.in = m.out = nullptr;
  m.tty_fd = -1;
}

void NcursesConsole::paint(const Screen& screen) {
  Impl& m = *impl_;
  if (!m.term) return;
  draw(screen);
  m.ring_pending_bell();
}

void NcursesConsole::draw(const Screen& screen) {
  Impl& m = *impl_;
  int rows, cols;
  getmaxyx(stdscr, rows, cols);
  const bool same_size = rows == m.shown_rows && cols == m.shown_cols;
  if (rows < SCREEN_ROWS || cols < SCREEN_COLS) {
    if (!same_size || m.shown_valid) {
      m.draw_too_small(rows, cols);
      wnoutrefresh(stdscr);
      doupdate();
    }
    m.shown_rows = rows;
    m.shown_cols = cols;
    m.shown_valid = false;
    return;
  }
  if (same_size && shows(screen)) return;  // nothing changed since the last paint

  // A terminal larger than the screen shows it centred, the rest in the border colour.
  const int y0 = (rows - SCREEN_ROWS) / 2;
  const int x0 = (cols - SCREEN_COLS) / 2;
  const bool full = !m.shown_valid || !same_size || m.shown_screen != &screen;
  if (full) werase(stdscr);
  if (full || m.shown_border != screen.border()) m.fill_border(rows, cols, y0, x0, screen.border());
  for (int r = 1; r <= SCREEN_ROWS; ++r)
    for (int c = 1; c <= SCREEN_COLS; ++c) {
      const Cell cell = screen.shown_cell(r, c);
      Cell& was = m.shown[(r - 1) * SCREEN_COLS + (c - 1)];
      if (full || !(cell == was)) {
        m.draw_cell(y0 + r - 1, x0 + c - 1, cell);
        was = cell;
      }
    }
  wmove(stdscr, y0 + screen.cursor_row() - 1, x0 + screen.cursor_column() - 1);
  m.set_cursor(screen.cursor_visible());
  wnoutrefresh(stdscr);
  doupdate();

  m.shown_valid = true;
  m.shown_screen = &screen;
  m.shown_generation = screen.generation();
  m.shown_rows = rows;
  m.shown_cols = cols;
  m.shown_border = screen.border();
  m.shown_cursor_row = screen.cursor_row();
  m.shown_cursor_col = screen.cursor_column();
  m.last_paint_ms = clock_.now_ms();
}

bool NcursesConsole::shows(const Screen& screen) const {
  const Impl& m = *impl_;
  return m.shown_valid && m.shown_screen == &screen && m.shown_generation == screen.generation() &&
         m.shown_border == screen.border() && m.cursor_state == (screen.cursor_visible() ? 1 : 0) &&
         m.shown_cursor_row == screen.cursor_row() && m.shown_cursor_col == screen.cursor_column();
}

std::optional<int64_t> NcursesConsole::paint_before_wait(int64_t now_ms, const Screen& screen) {
  Impl& m = *impl_;
  if (!m.term) return std::nullopt;
  int rows, cols;
  getmaxyx(stdscr, rows, cols);
  const bool resized = rows != m.shown_rows || cols != m.shown_cols;
  if (!resized && shows(screen)) {
    m.ring_pending_bell();
    return std::nullopt;
  }
  // A change right after a paint waits for the next frame: a transfer that waits once a
  // block would otherwise repaint its counter hundreds of times a second.
  if (!resized && now_ms - m.last_paint_ms < PAINT_INTERVAL_MS) return m.last_paint_ms + PAINT_INTERVAL_MS;
  paint(screen);
  return std::nullopt;
}

bool NcursesConsole::paint_if_due(int64_t now_ms, const Screen& screen) {
  if (now_ms - impl_->last_paint_ms < PAINT_INTERVAL_MS) return false;
  paint(screen);
  impl_->last_paint_ms = now_ms;
  return true;
}

std::string NcursesConsole::poll_key() {
  read_keys();
  return impl_->decoder.take_key();
}

KeyEvent NcursesConsole::poll_event() {
  read_keys();
  return impl_->decoder.take_event();
}

void NcursesConsole::set_paste_marks(bool on) {
  Impl& m = *impl_;
  if (!m.term || m.paste_marks == on) return;
  m.paste_marks = on;
  // Between paints the library's output is flushed, so this goes out in its place.
  std::fputs(on ? "\x1b[?2004h" : "\x1b[?2004l", m.out);
  std::fflush(m.out);
}

void NcursesConsole::read_keys() {
  Impl& m = *impl_;
  if (!m.term) return;
  // A transfer asks for a key between any two blocks: one poll(2) of the terminal and the
  // resize notice says whether the library has anything to read, where asking the library
  // itself costs a read of the notice and two polls each time. What the library keeps
  // buffered does not show in poll(2); the loop below runs until it says it has nothing, but
  // it can keep a key it pushed back behind a broken character. So it is asked again after
  // any key, and at least once a frame whatever poll(2) says.
  const int64_t now_ms = clock_.now_ms();
  // A loop that never waits for keys (a transfer's receive) asks between any two blocks,
  // hundreds of times a second: one look a frame is as quick as a person can tell, and
  // costs no system call in between. After a wait that watched the terminal it looks unless
  // that wait found the terminal quiet (it woke for the line or a deadline; a YMODEM or
  // ZMODEM receive waits for keys and the line at every block), so a key that woke a wait is
  // always read and the wait cannot spin on it. A key typed just after such a wait is read
  // at the next one, which it ends at once, or within the frame.
  if (!m.watched_since_look && !m.library_may_hold && now_ms - m.last_look_ms < PAINT_INTERVAL_MS) {
    m.decoder.expire(now_ms);
    return;
  }
  m.watched_since_look = false;
  m.last_look_ms = now_ms;
  bool ask_library = m.library_may_hold || now_ms - m.last_library_ms >= PAINT_INTERVAL_MS;
  if (!ask_library) {
    pollfd p[2] = {{m.tty_fd, POLLIN, 0}, {m.resize.fd(), POLLIN, 0}};
    const nfds_t n = p[1].fd >= 0 ? 2 : 1;
    ask_library = ::poll(p, n, 0) != 0;  // ready, hung up, or an error the library reports
  }
  if (ask_library) {
    m.resize.take();  // the library itself notices the resize and reports KEY_RESIZE below
    m.last_library_ms = now_ms;
  }
  // Take everything the library holds: it may have read more than one key from the
  // terminal, and what it keeps buffered would not wake poll(2).
  wint_t ch;
  int r;
  bool got_any = false;
  while (ask_library && (r = wget_wch(stdscr, &ch)) != ERR) {
    got_any = true;
    const int64_t now = clock_.now_ms();
    if (r == KEY_CODE_YES) {
      if (ch == KEY_RESIZE)
        m.shown_valid = false;  // repaint everything at the next paint
      else
        m.decoder.feed_key(static_cast<int>(ch), now);
    } else {
      m.decoder.feed_char(static_cast<char32_t>(ch), now);
    }
  }
  m.library_may_hold = got_any;
  if (ask_library && !got_any && !m.hung_up) {
    // A hung-up terminal reads as nothing forever while poll(2) reports it ready: say so
    // once instead of letting the program spin.
    pollfd p{m.tty_fd, POLLIN, 0};
    if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) m.hung_up = true;
  }
  if (m.hung_up) throw TerminalLost();
  m.decoder.expire(clock_.now_ms());
}

void NcursesConsole::ring() {
  if (impl_->term) impl_->bell_pending = true;
}

void NcursesConsole::add_wait(WaitSet& ws) {
  Impl& m = *impl_;
  if (!m.term || m.hung_up) return;
  m.watched_since_look = true;
  ws.read_fds.push_back(m.tty_fd);
  if (m.resize.fd() >= 0) ws.read_fds.push_back(m.resize.fd());
  if (m.decoder.has_event()) ws.add_deadline(clock_.now_ms());
  if (auto d = m.decoder.deadline()) ws.add_deadline(*d);
}

void NcursesConsole::wait_ended(bool ready) {
  if (!ready) impl_->watched_since_look = false;
}

}  // namespace vox
