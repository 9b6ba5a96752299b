/*
 * Shows kept rows by swapping whole copies of p.dev.screen, so code that draws there needs no
 * knowledge of the view. Opening saves the live screen and sets p.history_view, which being
 * non-null is what open means; keys then change that state and the page is redrawn from p.history.
 * Received text is drawn between an uncover and a cover, which exchange the live copy and the
 * view's. Line positions count over the whole run and become indexes into p.history just before
 * use, so they keep their meaning while old rows are dropped.
 */
#include "session/history_view.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>

#include "core/console_io.h"
#include "core/program.h"
#include "platform/base/history.h"
#include "platform/base/pc_key_codes.h"

namespace vox {

namespace {

constexpr std::size_t MAX_TYPED = 60;
constexpr char REGEX_MARK = '~';

struct ViewState final : CommandWork {
  Screen under;   // the live screen while the view covers it
  Screen shown;   // the view's own, while received text is drawn on the live one
  bool uncovered = false;
  uint64_t top = 0;  // the line on row 1, counted over the whole run (History::dropped)
  // A search being typed on row 25.
  bool typing = false;
  // Kept apart from forward, so leaving a half-typed search with Esc does not change which way n
  // goes.
  bool typing_forward = true;
  std::string typed;
  // The last search.
  std::optional<HistoryPattern> pattern;
  std::string pattern_text;
  bool forward = true;
  std::optional<uint64_t> match_line;
  int match_column = 0;
  std::string note;  // what the last key came to: not found, gone round, a bad expression
};

// The view must be open: this dereferences p.history_view unchecked.
ViewState& state(Program& p) { return static_cast<ViewState&>(*p.history_view); }

uint64_t first_line(const Program& p) { return p.history.dropped(); }
uint64_t end_line(const Program& p) { return p.history.dropped() + p.history.size(); }
// The top that puts the newest line on the last row. With 100 lines dropped and 30 kept it is 106,
// showing 106 to 129; with 24 or fewer kept it equals first_line, so the clamp's bounds never
// cross.
uint64_t last_top(const Program& p) {
  const std::size_t n = p.history.size();
  return first_line(p) + (n > TEXT_ROWS ? n - TEXT_ROWS : 0);
}

void keep_top_in_range(Program& p, ViewState& v) { v.top = std::clamp(v.top, first_line(p), last_top(p)); }

Cell plain_look(const Program& p) {
  Cell c;
  c.fg = static_cast<uint8_t>(p.st.applied.fg_color & 15);
  c.bg = static_cast<uint8_t>(p.st.applied.bg_color & 7);
  return c;
}

void draw_row(Program& p, ViewState& v, int row) {
  Screen& s = p.dev.screen;
  const Cell blank = plain_look(p);
  const uint64_t line = v.top + static_cast<uint64_t>(row - 1);
  std::vector<Cell> cells;
  std::vector<HistoryMatch> found;
  // A history shorter than a page leaves rows past its end, which stay blank in the plain look.
  if (line < end_line(p)) {
    const std::size_t i = static_cast<std::size_t>(line - first_line(p));
    cells = p.history.row(i);
    if (v.pattern) p.history.matches(*v.pattern, i, found);
  }
  cells.resize(SCREEN_COLS, blank);
  for (const HistoryMatch& m : found)
    for (int c = m.column; c < m.column + m.length && c < SCREEN_COLS; ++c) {
      Cell& cell = cells[static_cast<std::size_t>(c)];
      std::swap(cell.fg, cell.bg);
      cell.blink = false;
    }
  // Written a cell at a time because each cell carries its own colours.
  for (int c = 0; c < SCREEN_COLS; ++c) s.write_run(row, c + 1, &cells[static_cast<std::size_t>(c)].ch, 1, cells[static_cast<std::size_t>(c)]);
}

std::string status_text(Program& p, ViewState& v) {
  if (v.typing) return std::string(1, v.typing_forward ? '/' : '?') + v.typed;
  std::string s;
  if (p.run.scrollback == 0)
    s = " No history is kept (--scrollback 0)";
  else if (p.history.size() == 0)
    s = " The history is empty";
  else
    s = " line " + std::to_string(v.top - first_line(p) + 1) + " of " + std::to_string(p.history.size());
  if (v.pattern) s += "   " + std::string(1, v.forward ? '/' : '?') + v.pattern_text;
  if (!v.note.empty()) s += "   " + v.note;
  const std::string keys = "q: back ";
  if (s.size() + keys.size() < SCREEN_COLS) s += std::string(SCREEN_COLS - s.size() - keys.size(), ' ') + keys;
  return s;
}

void draw(Program& p) {
  ViewState& v = state(p);
  keep_top_in_range(p, v);
  for (int r = 1; r <= TEXT_ROWS; ++r) draw_row(p, v, r);
  std::string text = status_text(p, v);
  text.resize(SCREEN_COLS, ' ');
  // Row 25 in the reverse colours of the program's own lines.
  Cell look;
  // The masks keep the background to three bits: colours 14 on 1 become 1 on 6, the bright bit of
  // 14 being lost.
  look.fg = static_cast<uint8_t>(p.st.applied.bg_color & 15);
  look.bg = static_cast<uint8_t>(p.st.applied.fg_color & 7);
  Screen& s = p.dev.screen;
  s.write_run(SCREEN_ROWS, 1, reinterpret_cast<const uint8_t*>(text.data()), SCREEN_COLS, look);
  if (v.typing) {
    // The / or ? takes column 1, so after three typed characters the cursor stands in column 5.
    s.locate(SCREEN_ROWS, static_cast<int>(std::min<std::size_t>(v.typed.size() + 2, SCREEN_COLS)));
    s.show_cursor(true);
  } else {
    s.show_cursor(false);
  }
}

// Back to the live screen as it is by now (while uncovered it is the one in place).
void close_view(Program& p) {
  ViewState& v = state(p);
  // While uncovered, under is an older copy, and putting it back would lose what was drawn since.
  if (!v.uncovered) p.dev.screen = v.under;
  p.history_view.reset();
}

void show_line(Program& p, ViewState& v, uint64_t line) {
  if (line < v.top || line >= v.top + TEXT_ROWS) v.top = line > TEXT_ROWS / 2 ? line - TEXT_ROWS / 2 : 0;
  keep_top_in_range(p, v);
}

void search(Program& p, ViewState& v, bool forward) {
  v.note.clear();
  if (!v.pattern) return;
  const History& h = p.history;
  if (h.size() == 0) {
    v.note = "not found";
    return;
  }
  uint64_t line;
  int column;
  // A last match whose row has since been dropped no longer counts, and the search starts from the
  // page. This also keeps the subtraction below from going under zero.
  if (v.match_line && *v.match_line >= first_line(p)) {
    line = *v.match_line;
    // One column past the match, or before it, so that the same match is not found again.
    column = forward ? v.match_column + 1 : v.match_column - 1;
  } else {
    // From the page shown: its top going on, its bottom going back.
    line = forward ? v.top : std::min(v.top + TEXT_ROWS - 1, end_line(p) - 1);
    column = forward ? 0 : INT_MAX - 1;
  }
  const auto found = h.find(*v.pattern, static_cast<std::size_t>(line - first_line(p)), column, forward, true);
  if (!found) {
    v.note = "not found";
    return;
  }
  v.match_line = first_line(p) + found->line;
  v.match_column = found->column;
  if (found->wrapped) v.note = forward ? "went round to the oldest" : "went round to the newest";
  show_line(p, v, *v.match_line);
}

void run_typed(Program& p, ViewState& v) {
  v.typing = false;
  if (v.typed.empty()) {
    // An empty search repeats the last one in the direction just asked for.
    v.forward = v.typing_forward;
    search(p, v, v.forward);
    return;
  }
  std::optional<HistoryPattern> pattern;
  std::string error;
  if (v.typed[0] == REGEX_MARK) {
    pattern = HistoryPattern::regex(std::string_view(v.typed).substr(1), false, &error);
  } else {
    pattern = HistoryPattern::literal(v.typed);
  }
  // A bad expression leaves the previous pattern and its direction in place, so n still repeats
  // that search.
  if (!pattern) {
    v.note = "bad expression: " + error;
    return;
  }
  v.pattern = std::move(pattern);
  v.pattern_text = v.typed;
  v.forward = v.typing_forward;
  // Without this the new search would start at the old pattern's match instead of the page shown.
  v.match_line.reset();
  search(p, v, v.forward);
}

void typing_key(Program& p, ViewState& v, const std::string& k) {
  if (k == "\r") {
    run_typed(p, v);
  } else if (k == "\x1b") {
    v.typing = false;
  } else if (k == "\b" || k == "\x7f") {
    if (v.typed.empty())
      v.typing = false;
    else
      v.typed.pop_back();
  } else if (k.size() == 1 && static_cast<unsigned char>(k[0]) >= 0x20 && v.typed.size() < MAX_TYPED) {
    v.typed += k;
  }
}

void scroll_by(Program& p, ViewState& v, int64_t lines) {
  if (lines < 0 && v.top < first_line(p) + static_cast<uint64_t>(-lines))
    v.top = first_line(p);
  else
    v.top += static_cast<uint64_t>(lines);
  keep_top_in_range(p, v);
}

}  // namespace

bool history_view_open(const Program& p) { return p.history_view != nullptr; }

void open_history_view(Program& p) {
  if (history_view_open(p)) return;
  auto v = std::make_unique<ViewState>();
  v->under = p.dev.screen;
  // The view's own rows are never the remote's: nothing on its screen reaches the history.
  p.dev.screen.keep_history(nullptr);
  v->top = last_top(p);
  // Stored before the draw, which reads the state through p.history_view.
  p.history_view = std::move(v);
  draw(p);
}

void close_history_view(Program& p) {
  if (history_view_open(p)) close_view(p);
}

void history_view_key(Program& p) {
  ViewState& v = state(p);
  const std::string& k = p.st.terminal.key_text;
  if (v.typing) {
    typing_key(p, v, k);
    draw(p);
    return;
  }
  v.note.clear();
  using namespace keycode;
  if (k.size() == 2 && k[0] == '\0') {
    switch (static_cast<unsigned char>(k[1])) {
      case PG_UP:
      case SHIFT_PG_UP: scroll_by(p, v, -TEXT_ROWS); break;
      case PG_DN: scroll_by(p, v, TEXT_ROWS); break;
      case UP: scroll_by(p, v, -1); break;
      case DOWN: scroll_by(p, v, 1); break;
      case HOME: v.top = first_line(p); break;
      case END: v.top = last_top(p); break;
      default: break;
    }
  } else if (k == "q" || k == "\x1b") {
    close_view(p);
    // The state is gone by now, so the draw at the end must not be reached.
    return;
  } else if (k == "g") {
    v.top = first_line(p);
  } else if (k == "G") {
    v.top = last_top(p);
  } else if (k == "/" || k == "?") {
    v.typing = true;
    v.typing_forward = k == "/";
    v.typed.clear();
  } else if (k == "n" || k == "N") {
    // N does not change the stored direction, so a later n goes the original way. Scrolling leaves
    // the last match alone, so both go on from it and not from the page shown.
    if (v.pattern)
      search(p, v, k == "n" ? v.forward : !v.forward);
    else
      v.note = "no search yet: / or ?";
  }
  draw(p);
}

void history_view_uncover(Program& p) {
  ViewState& v = state(p);
  v.shown = p.dev.screen;
  p.dev.screen = v.under;
  v.uncovered = true;
}

void history_view_cover(Program& p) {
  ViewState& v = state(p);
  v.under = p.dev.screen;
  p.dev.screen = v.shown;
  v.uncovered = false;
  // Drawn anew because the text just received may have added rows or dropped the oldest, changing
  // the line count on row 25 and perhaps the top.
  draw(p);
}

}  // namespace vox
