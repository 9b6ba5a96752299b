// Alt-Z: the minutes since the call began, in a box over the top right of the terminal.
#include <algorithm>

#include "core/console_io.h"
#include "core/constants.h"
#include "core/program.h"
#include "dial/dial_commands.h"

namespace vox {

namespace {

constexpr int MINUTES_PER_DAY = 1440;

// Hours and minutes of an "HH:MM:SS" time as minutes of the day; the seconds do not count.
int minute_of_day(const std::string& time) {
  auto two_digits = [&](std::size_t at) {
    int v = 0;
    for (std::size_t i = at; i < at + 2 && i < time.size(); ++i)
      if (time[i] >= '0' && time[i] <= '9') v = v * 10 + (time[i] - '0');
    return v;
  };
  return two_digits(0) * 60 + two_digits(3);
}

int call_minutes(const std::string& start, const std::string& now) {
  if (start == "--") return 0;
  int minutes = minute_of_day(now) - minute_of_day(start);
  if (minutes < 0) minutes += MINUTES_PER_DAY;  // the call passed midnight
  return minutes;
}

}  // namespace

void call_timer_command(Program& p) {
  ProgramState& s = p.st;
  const int minutes = call_minutes(s.dial.call_start_time, p.dev.clock.time_of_day());
  const std::string rule(38, glyph::H_DOUBLE);
  locate(p, 1, 39);
  print(p, glyph::TL_SD + rule + glyph::TR_SD);
  locate(p, 2, 39);
  print(p, glyph::V_SINGLE + std::string("  Elapsed time this call = "));
  hi_colors(p);
  // A long count would run past column 80 and wrap onto the terminal text below: the
  // blanks after "min" stop at the screen's edge.
  std::string text = number_text(minutes) + " min     ";
  text.resize(std::min<std::size_t>(text.size(), SCREEN_COLS + 1 - p.dev.screen.cursor_column()));
  print(p, text);
  normal_colors(p);
  locate(p, 2, 78);
  print(p, chr(glyph::V_SINGLE));
  locate(p, 3, 39);
  print(p, chr(192) + rule + chr(217));
  restore_cursor(p);
}

}  // namespace vox
