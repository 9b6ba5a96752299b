#include "transfer/transfer_progress.h"

#include <gtest/gtest.h>

#include "sim/terminal_fixture.h"

namespace vox {
namespace {

TEST(ProgressText, FiguresOfAFileInTheStatusLine) {
  struct Case {
    ProgressFigures f;
    const char* text;
  };
  const Case cases[] = {
      {{"ZMODEM", "REPORT.TXT", 524288, 1048576, 11520, 0},
       " ZMODEM REPORT.TXT  524,288/1,048,576 50%  11,520 cps  errors 0  0:46 left"},
      // No length: bytes alone; no rate yet: neither rate nor time left.
      {{"XMODEM-CRC", "B:DATA.BIN", 1024, -1, -1, 2}, " XMODEM-CRC B:DATA.BIN  1,024 bytes  errors 2"},
      {{"XMODEM-1K", "B:SEND.BIN", 0, 0, -1, 0}, " XMODEM-1K B:SEND.BIN  0/0 100%  errors 0"},
      {{"YMODEM", "A.BIN", 300, 200, 10, 1}, " YMODEM A.BIN  300/200 100%  10 cps  errors 1"},  // longer than said
      {{"YMODEM", "A.BIN", 0, 7200, 1, 0}, " YMODEM A.BIN  0/7,200 0%  1 cps  errors 0  2:00:00 left"},
      // The name gives way to the figures, and control characters never reach the screen.
      {{"ZMODEM", "a-very-long-name-sent-by-the-remote\x1b[2J.tar.gz", 1048576, 104857600, 115200, 3},
       " ZMODEM a-very-l  1,048,576/104,857,600 1%  115,200 cps  errors 3  15:02 left"},
      {{"ZMODEM", "x\x07y", 5, 10, -1, 0}, " ZMODEM x?y  5/10 50%  errors 0"},
      // Gigabytes: one blank between the figures, and no room for a name.
      {{"ZMODEM", "BIG.ISO", 1234567890, 2147483647, 1234567, 12},
       " ZMODEM 1,234,567,890/2,147,483,647 57% 1,234,567 cps errors 12 12:20 left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(progress_text(c.f), c.text);
    EXPECT_LE(progress_text(c.f).size(), 77u);
  }
}

// Row 25 changes at most every 250 ms, a new file too, and the rate shows once the file has
// run a second.
TEST(ProgressMeter, RedrawsRowTwentyFiveAtMostEveryQuarterSecond) {
  sim::TerminalSim s;
  Program& p = s.prog;
  ProgressMeter m("ZMODEM");
  const int64_t t0 = s.clock.now_ms();
  m.start_file(p, "A.BIN", 0);
  m.show(p, 0, 20480, 0);
  EXPECT_EQ(s.row(25), "\x10 ZMODEM A.BIN  0/20,480 0%  errors 0" + std::string(41, ' ') + "\x11");
  struct Step {
    int64_t at;
    int64_t bytes;
    int errors;
    const char* shown;
  };
  const Step steps[] = {
      {100, 1024, 0, " ZMODEM A.BIN  0/20,480 0%  errors 0"},
      {249, 2048, 1, " ZMODEM A.BIN  0/20,480 0%  errors 0"},
      {250, 2560, 1, " ZMODEM A.BIN  2,560/20,480 12%  errors 1"},
      {400, 4096, 1, " ZMODEM A.BIN  2,560/20,480 12%  errors 1"},
      {1000, 10240, 1, " ZMODEM A.BIN  10,240/20,480 50%  10,240 cps  errors 1  0:01 left"},
      {1100, 11264, 1, " ZMODEM A.BIN  10,240/20,480 50%  10,240 cps  errors 1  0:01 left"},
      {1600, 12288, 2, " ZMODEM A.BIN  12,288/20,480 60%  7,680 cps  errors 2  0:02 left"},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.at);
    s.clock.advance(t0 + st.at - s.clock.now_ms());
    m.show(p, st.bytes, 20480, st.errors);
    std::string want = st.shown;
    want.resize(77, ' ');
    EXPECT_EQ(s.row(25), "\x10" + want + "\x11");
  }
  // The next file waits its turn too; its rate counts afresh from what it already had.
  m.start_file(p, "B.BIN", 4096);
  m.show(p, 4096, 8192, 0);
  EXPECT_TRUE(s.row(25).starts_with("\x10 ZMODEM A.BIN  12,288/20,480 60%"));
  s.clock.advance(250);
  m.show(p, 5120, 8192, 0);
  EXPECT_TRUE(s.row(25).starts_with("\x10 ZMODEM B.BIN  5,120/8,192 62%  errors 0"));
}

}  // namespace
}  // namespace vox
