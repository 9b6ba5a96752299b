#pragma once
// The history view: the rows that scrolled off the top of the remote's area, a page at a
// time over rows 1-24, with row 25 saying where it is. Shift-PgUp opens it on the newest
// page. Inside it:
//
//   PgUp, PgDn, Up, Down      a page or a line back or on
//   Home or g, End or G       the oldest or the newest page
//   / and ? then text, Enter  search forward (towards the newest) or backward; a text that
//                             starts with ~ is a POSIX extended regular expression, any
//                             other is literal; every match on the page shows reversed
//   n, N                      the next match in the search's direction, or the other way
//   q or Esc                  back to the live screen at once
//
// The terminal goes on underneath: received text is read, paced and shown as always, on
// the screen the view covers (so it lands in the history too), and closing the view shows
// that screen as it is by then.
#include <string_view>

namespace vox {

struct Program;

void open_history_view(Program& p);
bool history_view_open(const Program& p);
// Back to the live screen: q or Esc, or what the view must not cover (a transfer that
// starts by itself, a line that went away).
void close_history_view(Program& p);
// The key in key_text, while the view is open.
void history_view_key(Program& p);

// Received text while the view is open: `show` draws on the screen underneath, then the
// view is drawn again over it.
template <class Show>
void under_history_view(Program& p, Show show);

// What under_history_view is made of.
void history_view_uncover(Program& p);
void history_view_cover(Program& p);

template <class Show>
void under_history_view(Program& p, Show show) {
  if (!history_view_open(p)) {
    show();
    return;
  }
  history_view_uncover(p);
  try {
    show();
  } catch (...) {
    // A failure's message goes on the live screen, which is in place now.
    close_history_view(p);
    throw;
  }
  history_view_cover(p);
}

}  // namespace vox
