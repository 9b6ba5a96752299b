#include <gtest/gtest.h>

#include <string>

#include "core/console_io.h"
#include "sim/terminal_fixture.h"

namespace vox {
namespace {

constexpr int64_t DAY = 86400;
constexpr int64_t WALL_DAY = 1767225600;  // a midnight

struct CallTimer : sim::TerminalFixture {
  // Sets the wall clock to seconds after midnight of the test day.
  void wall_at(int64_t seconds) { sim.clock.set_wall_start(WALL_DAY + seconds - sim.clock.now_ms() / 1000); }
  void alt_z() {
    sim.keys.key(keycode::ALT_Z);
    sim.run_terminal();
  }
  int shown_minutes() const { return std::stoi(sim.row(2).substr(66)); }
};

TEST_F(CallTimer, MinutesByTheClocksMinutes) {
  struct Case {
    const char* start;
    int64_t now;  // seconds after midnight
    int minutes;
  };
  for (const Case& c : {Case{"--", 12 * 3600, 0}, Case{"23:50:00", 10 * 60, 20}, Case{"10:00:59", 10 * 3600 + 60, 1},
                        Case{"10:01:00", 10 * 3600 + 60 + 59, 0}, Case{"00:00:00", DAY - 1, 1439},
                        // A day and 25 minutes shows as 25.
                        Case{"09:00:00", 9 * 3600 + 25 * 60 + DAY, 25}}) {
    SCOPED_TRACE(c.start);
    p.st.dial.call_start_time = c.start;
    wall_at(c.now);
    alt_z();
    EXPECT_EQ(shown_minutes(), c.minutes);
  }
}

TEST_F(CallTimer, BoxOverTheTopRightAndTheCursorWhereItWas) {
  sim.peer.arrive("some text from the remote");
  sim.run_terminal();
  p.st.dial.call_start_time = "23:50:00";
  wall_at(10 * 60);
  alt_z();
  const std::string rule(38, '\xCD');
  EXPECT_EQ(sim.row(1), "some text from the remote" + std::string(13, ' ') + "\xD5" + rule + "\xB8");
  EXPECT_EQ(sim.row(2), std::string(38, ' ') + "\xB3  Elapsed time this call =  20  min   \xB3");
  EXPECT_EQ(sim.row(3), std::string(38, ' ') + "\xC0" + rule + "\xD9");
  // The count and its unit in the highlight colour; the frame in the normal one.
  for (int col = 67; col <= 77; ++col) EXPECT_EQ(sim.screen.cell(2, col).fg, p.st.applied.hi_color) << col;
  EXPECT_EQ(sim.screen.cell(2, 66).fg, p.st.applied.fg_color);
  EXPECT_EQ(sim.screen.cell(2, 78).fg, p.st.applied.fg_color);
  EXPECT_EQ(sim.screen.cursor_row(), 1);
  EXPECT_EQ(sim.screen.cursor_column(), 26);
  EXPECT_EQ(sim.beeps(), 0);
}

TEST_F(CallTimer, ALongCountStopsAtTheScreensEdge) {
  p.st.dial.call_start_time = "00:00:00";
  wall_at(DAY - 1);
  sim.screen.locate(3, 1);
  sim.screen.print("x");
  alt_z();
  EXPECT_EQ(sim.row(2).substr(66), " 1439  min \xB3");
  EXPECT_EQ(sim.row(3).substr(0, 1), "x");  // nothing wrapped onto the next row
}

}  // namespace
}  // namespace vox
