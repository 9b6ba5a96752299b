#include "transfer/local_files.h"

#include <gtest/gtest.h>

#include "core/console_io.h"
#include "core/constants.h"
#include "sim/screen_frames.h"
#include "sim/shown_texts.h"
#include "sim/terminal_fixture.h"

namespace vox {
namespace {

using namespace std::string_literals;

// An extended key: NUL and its code.
std::string ext(int code) { return std::string(1, '\0') + chr(code); }
const std::string VIEW_STATUS = " Viewing B:TEST.TXT  Press <space> to continue  (Alt-V to terminate)";

// "line 01" CR LF to "line <to>" CR LF.
std::string numbered(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += std::string("line ") + (i < 10 ? "0" : "") + std::to_string(i) + "\r\n";
  return s;
}

std::string label(int i) { return std::string("line ") + (i < 10 ? "0" : "") + std::to_string(i); }

struct LocalFiles : sim::TerminalFixture {
  void SetUp() override {
    sim::TerminalFixture::SetUp();
    // Drops the frames of the base set-up, so that frame 0 is the first wait of the test itself.
    sim.waiter.frames.clear();
  }
  int64_t later(int64_t ms) { return sim::later(sim, ms); }

  // The file as the prompt hands it over: named with its drive.
  void given_file(const std::string& bytes) {
    sim.dir.write("TEST.TXT", bytes);
    p.st.transfer.view_file_name = "B:TEST.TXT";
    p.st.transfer.last_view_spec = "B:TEST.TXT";
  }
  // Keys one after the other, each after the program has had time to wait for it.
  void keys_later(const std::vector<std::string>& keys) {
    int64_t t = 100;
    for (const std::string& k : keys) sim.keys.raw(k, later(t += 100));
  }
  // Runs the command body; it must end by itself with every scripted key used.
  template <class F>
  void run(F&& body) {
    try {
      body(p);
    } catch (const SimulationIdle&) {
      ADD_FAILURE() << "still waiting for a key\n" << sim.screen_text();
    }
    EXPECT_TRUE(sim.keys.empty());
  }
  // The screen at the n-th wait for a key (from 0).
  const std::string& frame(std::size_t n) {
    static const std::string none;
    if (n >= sim.waiter.frames.size()) {
      ADD_FAILURE() << "no frame " << n;
      return none;
    }
    return sim.waiter.frames[n];
  }
  static bool has(const std::string& frame, const std::string& text) { return frame.find(text) != std::string::npos; }
  // The line rows of a frame as printed lines: trailing blanks removed.
  static std::vector<std::string> rows_of(const std::string& frame) {
    std::vector<std::string> rows;
    std::size_t at = 0;
    while (at < frame.size()) {
      std::size_t nl = frame.find('\n', at);
      std::string r = frame.substr(at, nl - at);
      while (!r.empty() && r.back() == ' ') r.pop_back();
      rows.push_back(r);
      at = nl + 1;
    }
    return rows;
  }
  std::string help_row() const { return sim::HELP_ROW; }
};

// --- view ---

TEST_F(LocalFiles, ViewShowsTwentyLinesAPageThenTheRestThenTheEnd) {
  // Twenty lines fill the first page and five are left for the second. Each page waits for one
  // space, hence two keys and two frames, and the end message comes only after the second.
  given_file(numbered(1, 25));
  keys_later({" ", " "});
  run(view_file);

  const std::string& first = frame(0);
  EXPECT_TRUE(has(first, label(1) + " ")) << first;
  EXPECT_TRUE(has(first, label(20) + " ")) << first;
  EXPECT_FALSE(has(first, label(21))) << first;
  EXPECT_EQ(rows_of(first)[24].substr(1, VIEW_STATUS.size()), VIEW_STATUS);
  EXPECT_FALSE(has(first, "END OF FILE"));
  // Space: the other five, and it waits again before saying the file has ended.
  const std::string& second = frame(1);
  EXPECT_TRUE(has(second, label(25) + " ")) << second;
  EXPECT_FALSE(has(second, "END OF FILE")) << second;
  EXPECT_EQ(sim.waiter.frames.size(), 2u);

  EXPECT_TRUE(sim.shows("===END OF FILE B:TEST.TXT ==="));
  EXPECT_EQ(sim.row(25), help_row());
  EXPECT_EQ(sim.beeps(), 1);
}

TEST_F(LocalFiles, ViewOfAnEmptyFileEndsAtOnce) {
  given_file("");
  run(view_file);
  EXPECT_EQ(sim.waiter.waits(), 0);
  EXPECT_TRUE(sim.shows("===END OF FILE B:TEST.TXT ==="));
  EXPECT_EQ(sim.row(25), help_row());
}

TEST_F(LocalFiles, LongLinesCountOneRowPerEightyColumnsAndGetNoLineEnd) {
  const std::string a80(80, 'a');
  struct Case {
    std::size_t length;
    int lines_on_page;               // the long line included
    std::vector<std::string> first;  // the page's first rows
  } cases[] = {
      {79, 20, {std::string(79, 'a'), label(2)}},
      {80, 20, {a80, label(2)}},
      {85, 19, {a80, std::string(5, 'a') + label(2)}},
      {170, 18, {a80, a80, std::string(10, 'a') + label(2)}},
  };
  for (const Case& c : cases) {
    sim::TerminalSim s;
    s.screen.locate(1, 1);
    s.dir.write("TEST.TXT", std::string(c.length, 'a') + "\r\n" + numbered(2, 30));
    s.prog.st.transfer.view_file_name = s.prog.st.transfer.last_view_spec = "B:TEST.TXT";
    s.keys.raw(ext(keycode::ALT_V), sim::later(s, 100));
    try {
      view_file(s.prog);
    } catch (const SimulationIdle&) {
      ADD_FAILURE() << c.length;
    }
    ASSERT_FALSE(s.waiter.frames.empty());
    const auto rows = rows_of(s.waiter.frames[0]);
    // Three line ends after the status line: the page begins on row 4.
    for (std::size_t r = 0; r < c.first.size(); ++r) EXPECT_EQ(rows[3 + r], c.first[r]) << c.length;
    EXPECT_TRUE(has(s.waiter.frames[0], label(c.lines_on_page) + " ")) << c.length;
    EXPECT_FALSE(has(s.waiter.frames[0], label(c.lines_on_page + 1))) << c.length;
  }
}

// The literal carries the s suffix because its NUL would otherwise end the string early. The text
// fits on one page, so a single space leads to the end message.
TEST_F(LocalFiles, ViewReadsDosAndHostLinesAndStopsAtTheEndMark) {
  // CR LF, a lone LF, a NUL inside a line, a 300-character line (255 and the rest), a bare
  // CR, then SUB: what follows it is not part of the text.
  given_file("one\r\ntwo\nthr\0ee\r"s + std::string(300, 'x') + "\r\nlast\r\x1a" "hidden\r\n");
  keys_later({" "});
  run(view_file);
  const auto rows = rows_of(frame(0));
  EXPECT_EQ(rows[3], "one");
  EXPECT_EQ(rows[4], "two");
  EXPECT_EQ(rows[5], "three");
  EXPECT_EQ(rows[6], std::string(80, 'x'));
  EXPECT_EQ(rows[8], std::string(80, 'x'));
  // 255 leaves 15 on its last row; the other 45 follow on the same row.
  EXPECT_EQ(rows[9], std::string(60, 'x'));
  // The 45-character remainder is short enough to get its line end, so the next text starts on a
  // new row.
  EXPECT_EQ(rows[10], "last");
  EXPECT_FALSE(sim.shows("hidden"));
  EXPECT_TRUE(sim.shows("===END OF FILE B:TEST.TXT ==="));
}

TEST_F(LocalFiles, AltVTerminatesTheViewingAndOtherKeysOnlyBeep) {
  given_file(numbered(1, 45));
  keys_later({"x", ext(72), "\r", ext(keycode::ALT_V)});
  run(view_file);
  EXPECT_TRUE(sim.shows("===VIEWING OF FILE B:TEST.TXT TERMINATED==="));
  EXPECT_FALSE(sim.showed(label(21)));
  EXPECT_EQ(sim.beeps(), 4);
  EXPECT_EQ(sim.row(25), help_row());
}

TEST_F(LocalFiles, ViewWithPrintoutPrintsEveryViewedLine) {
  given_file("one\r\n" + std::string(90, 'w') + "\r\nthree");
  p.st.terminal.printout_on = true;
  sim.printer.open("LPT1:");
  keys_later({" "});
  run(view_file);
  // The printer gets the 90 characters as one line, though the screen breaks them after 80, and
  // the last line gets a line end that the file lacks.
  EXPECT_EQ(sim.printer.output, "one\r\n" + std::string(90, 'w') + "\r\nthree\r\n");
  EXPECT_TRUE(p.st.terminal.printout_on);
}

TEST_F(LocalFiles, APrinterThatFailsDuringViewTurnsPrintoutOffAndViewingGoesOn) {
  given_file(numbered(1, 3));
  p.st.terminal.printout_on = true;
  sim.printer.open("LPT1:");
  sim.printer.fail_write_code = ERR_OUT_OF_PAPER;
  keys_later({" "});
  run(view_file);
  EXPECT_FALSE(p.st.terminal.printout_on);
  EXPECT_TRUE(sim.shows("<<CHECK PRINTER>>"));
  // The failure may cost only the printout: the remaining lines and the end message must still
  // reach the screen.
  EXPECT_TRUE(sim.shows(label(3)));
  EXPECT_TRUE(sim.shows("===END OF FILE B:TEST.TXT ==="));
}

TEST_F(LocalFiles, AltVShowsTheFreeSpaceThenAsksForTheFileAndViewsIt) {
  sim.dir.write("TEST.TXT", numbered(1, 3));
  sim.keys.key(keycode::ALT_V);
  sim.keys.type("test.txt\r", later(100));
  sim.keys.type(" ", later(200));
  sim.run_terminal();
  EXPECT_EQ(sim.row(1).substr(0, 22), "B: Drive Free Space = ");
  EXPECT_EQ(sim.row(3), "===VIEW A FILE===");
  EXPECT_EQ(sim.row(4), "   specification:test.txt");
  EXPECT_EQ(sim.row(5), std::string(28, '='));
  // The rule is on row 5, and the three line ends after the status line start from row 6, which
  // puts the first line on row 9.
  EXPECT_EQ(sim.row(9), label(1));
  EXPECT_EQ(sim.row(11), label(3));
  EXPECT_EQ(sim::frame_row(sim, label(3), 25).substr(1, VIEW_STATUS.size()), VIEW_STATUS);
  EXPECT_EQ(sim.row(13), "===END OF FILE B:TEST.TXT ===");
  EXPECT_EQ(sim.row(25), help_row());
}

TEST_F(LocalFiles, ALoggedDriveThatIsNotReadyIsSaidInsteadOfItsFreeSpace) {
  sim.dir.write("TEST.TXT", numbered(1, 3));
  p.st.applied.logged_drive = "D:";  // no directory stands for D
  sim.keys.key(keycode::ALT_V);
  // The answer names its own drive, so the logged drive that is not ready affects only the line
  // above the prompt.
  sim.keys.type("b:test.txt\r", later(100));
  sim.keys.type(" ", later(200));
  sim.run_terminal();
  EXPECT_EQ(sim.row(1), "DISK NOT READY!");
  EXPECT_EQ(sim.row(3), "===VIEW A FILE===");
  EXPECT_TRUE(sim.shows("===END OF FILE B:TEST.TXT ==="));
}

// --- delete ---

TEST_F(LocalFiles, DeleteShowsTheFirstLinesAndDeletesOnlyAfterYes) {
  struct Case {
    std::string key;
    bool deleted;
  } cases[] = {{"y", true}, {"Y", true}, {"n", false}, {"\r", false}, {ext(59), false}};
  // Only y in either case deletes. Enter and an extended key are in the table because anything but
  // a clear yes has to keep the file.
  for (const Case& c : cases) {
    sim::TerminalSim s;
    s.screen.locate(1, 1);
    s.dir.write("TEST.TXT", numbered(1, 3));
    s.prog.st.transfer.view_file_name = "B:TEST.TXT";
    s.keys.raw(c.key, sim::later(s, 100));
    try {
      delete_file(s.prog);
    } catch (const SimulationIdle&) {
      ADD_FAILURE() << "waiting";
    }
    // A printable key is echoed behind the question; Enter and the two-byte extended key leave
    // nothing there.
    const std::string echoed = c.key.size() == 1 && c.key[0] >= ' ' ? c.key : "";
    EXPECT_EQ(s.row(1), "***The first 5 lines are:");
    EXPECT_EQ(s.row(2), label(1));
    EXPECT_EQ(s.row(4), label(3));
    EXPECT_EQ(s.row(5), "***ARE YOU SURE (y/n)?" + echoed);
    EXPECT_EQ(s.row(6), c.deleted ? " (deleted)" : " (not deleted)");
    EXPECT_EQ(s.row(7), "===Proceed ...");
    EXPECT_EQ(s.dir.exists("TEST.TXT"), !c.deleted) << c.key;
    EXPECT_EQ(s.beeps(), c.deleted ? 1 : 0);
  }
}

TEST_F(LocalFiles, DeleteShowsNoMoreThanFiveLines) {
  given_file(numbered(1, 7));
  keys_later({"n"});
  run(delete_file);
  EXPECT_EQ(sim.row(6), label(5));
  EXPECT_FALSE(sim.shows(label(6)));
  EXPECT_EQ(sim.row(7), "***ARE YOU SURE (y/n)?n");
}

TEST_F(LocalFiles, AltYAsksForTheFileAndDeletesIt) {
  sim.dir.write("TEST.TXT", numbered(1, 2));
  sim.keys.key(keycode::ALT_Y);  // Alt-Y
  sim.keys.type("test.txt\r", later(100));
  sim.keys.type("y", later(200));
  sim.run_terminal();
  EXPECT_EQ(sim.row(2), "===DELETE A FILE===");
  EXPECT_EQ(sim.row(3), "   specification:test.txt");
  EXPECT_EQ(sim.row(5), "***The first 5 lines are:");
  EXPECT_EQ(sim.row(7), label(2));
  EXPECT_EQ(sim.row(8), "***ARE YOU SURE (y/n)?y");
  EXPECT_EQ(sim.row(9), " (deleted)");
  EXPECT_EQ(sim.row(10), "===Proceed ...");
  EXPECT_FALSE(sim.dir.exists("TEST.TXT"));
}

// --- screendump ---

struct Screendump : LocalFiles {
  // Lines 1 to 24 of a dump of the current screen, then the trailer as of now.
  std::string expected_dump() {
    // Taking 79 characters leaves out column 80. The trailer uses the clock's text at the moment
    // of this call, so it matches a dump only while the displayed time is still the one the dump
    // was written with.
    std::string d;
    for (int r = 1; r <= 24; ++r) d += sim.screen.row_text(r).substr(0, 79) + "\r\n";
    return d + std::string(79, '-') + "\r\n*** VOXLINE III SCREENDUMP - " + sim.clock.date_text() + " at " +
           sim.clock.time_of_day() + " ***\r\n" + std::string(79, '=') + "\r\n";
  }
  static std::string whole_blocks(std::string text) {
    // Adds the end mark and fills with NULs up to a multiple of 128. The 10 characters of "older
    // dump" and the mark make 11, which become 128; 127 characters and the mark are exactly 128
    // and get no filling.
    text += SUB;
    text.resize((text.size() + 127) / 128 * 128, '\0');
    return text;
  }
};

TEST_F(Screendump, TwoDumpsAppendTwoScreensWithOneEndMarkAndLeaveTheCaptureAlone) {
  // The old file ends in a mark and filling, which appending has to overwrite: the expected result
  // has one mark, behind the last dump.
  sim.dir.write("SCRNDUMP.VXL", whole_blocks("older dump"));
  sim.peer.arrive_at(later(10), "remote says hello\r\n");
  sim.screen.locate(24, 79);
  sim.screen.print("QZ");  // column 80 is not in the dump
  sim.screen.locate(1, 1);
  // A capture in progress keeps its own file.
  p.st.transfer.receive_active = true;
  p.st.transfer.receive_file_name = "B:CAPTURE.TXT";
  p.capture = std::make_unique<AppendFile>();
  p.capture->open(sim.files, "B:CAPTURE.TXT");
  // Both dumps fall between the greeting at 10 ms and the word at 800, so they show the same
  // screen.
  sim.keys.key(keycode::ALT_S, later(100));
  sim.keys.key(keycode::ALT_S, later(400));
  sim.peer.arrive_at(later(800), "after");
  sim.run_terminal();

  EXPECT_EQ(sim.row(1), "remote says hello");
  // Both dumps were taken before "after" arrived on row 2.
  std::string dump = expected_dump();
  // Each dumped row takes 79 characters and CR LF, so row 2 starts at 81. It shows "after" by now
  // and is set back to the blanks it had during the dumps.
  dump.replace(81, 79, std::string(79, ' '));
  EXPECT_NE(dump.find("remote says hello"), std::string::npos);
  EXPECT_NE(dump.find(std::string(78, ' ') + "Q\r\n"), std::string::npos);
  EXPECT_EQ(sim.dir.read("SCRNDUMP.VXL"), whole_blocks("older dump" + dump + dump));
  EXPECT_TRUE(sim.showed(" Appending to B:SCRNDUMP.VXL at " + sim.clock.time_of_day()));
  EXPECT_EQ(sim.row(25), help_row());
  EXPECT_EQ(sim.screen.cursor_row(), 2);  // "after" came on the row the cursor was on
  EXPECT_EQ(sim.row(2), "after");
  EXPECT_EQ(sim.beeps(), 2);
  EXPECT_TRUE(p.st.transfer.receive_active);
  EXPECT_EQ(sim.dir.read("CAPTURE.TXT"), "remote says hello\r\nafter");
}

TEST_F(Screendump, AFileThatCannotBeOpenedIsReportedOnRowOne) {
  p.settings.value(setting::SCREENDUMP_FILE) = "B:\\NODIR\\DUMP.VXL";
  p.st.applied.screendump_file = p.settings.value(setting::SCREENDUMP_FILE);
  sim.screen.locate(5, 7);
  sim.keys.key(keycode::ALT_S);
  // This key reaches the remote only if the command has returned to the terminal.
  sim.keys.type("k", later(100));
  sim.run_terminal();
  EXPECT_EQ(sim.row(1), std::string(39, ' ') + "***CAN'T OPEN B:\\NODIR\\DUMP.VXL***");
  EXPECT_EQ(sim.screen.cell(1, 40).fg, p.st.applied.hi_color);
  EXPECT_EQ(sim.row(25), help_row());
  EXPECT_EQ(sim.screen.cursor_row(), 5);
  EXPECT_EQ(sim.screen.cursor_column(), 7);
  EXPECT_EQ(sim.beeps(), 1);
  EXPECT_EQ(sim.peer.sent(), "k");  // back at the terminal
}

TEST_F(Screendump, AFullDiskEndsTheDumpWithAMessage) {
  sim.files.inject_failure(ERR_DISK_FULL, 1);
  sim.keys.key(keycode::ALT_S);
  sim.keys.type("k", later(100));
  sim.run_terminal();
  EXPECT_TRUE(sim.shows("===DISK IS FULL==="));
  EXPECT_EQ(sim.row(25), help_row());
  EXPECT_EQ(sim.peer.sent(), "k");
  // The trailer contains this word, so its absence shows that the dump broke off before its end.
  EXPECT_EQ(sim.dir.read("SCRNDUMP.VXL").find("SCREENDUMP"), std::string::npos);
}

TEST_F(Screendump, AFullDiskDuringACaptureEndsTheCapture) {
  p.st.transfer.receive_active = true;
  p.st.transfer.receive_file_name = "B:CAPTURE.TXT";
  p.capture = std::make_unique<AppendFile>();
  p.capture->open(sim.files, "B:CAPTURE.TXT");
  // The failing write belongs to the dump, yet the receive going on beside it ends too and says
  // so.
  sim.files.inject_failure(ERR_DISK_FULL, 1);
  sim.keys.key(keycode::ALT_S);
  sim.keys.type("k", later(100));
  sim.run_terminal();
  EXPECT_TRUE(sim.shows("===DISK IS FULL==="));
  EXPECT_TRUE(sim.shows("===RECEIPT OF FILE B:CAPTURE.TXT TERMINATED==="));
  EXPECT_FALSE(p.st.transfer.receive_active);
  EXPECT_EQ(sim.peer.sent(), "k");
}

}  // namespace
}  // namespace vox
