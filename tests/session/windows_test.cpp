// The program's windows in the ANSI mode: the command summary, a prompt, a menu and a
// message paint over the remote's screen, and closing them brings back exactly the cells
// the remote drew, its cursor and its reverse screen; text that arrives meanwhile is drawn
// underneath. The teletype keeps its scrolling screen.
#include <gtest/gtest.h>

#include "core/constants.h"
#include "session/received_display.h"
#include "sim/screen_frames.h"
#include "sim/terminal_fixture.h"

namespace vox {
namespace {

using namespace keycode;
using sim::later;

// A full-screen program's screen: a reversed title, red text on the right half, a key line
// at the bottom, the cursor parked in the text.
constexpr const char* REMOTE_SCREEN =
    "\x1b[H\x1b[2J\x1b[7m  EDITOR 1.0  \x1b[0m\x1b[3;50H\x1b[31mred right\x1b[0m\x1b[24;1H^G Help\x1b[5;10H";

struct RemoteUnderWindow : sim::TerminalFixture {
  RemoteUnderWindow() {
    p.st.terminal.emulation = Emulation::Ansi;
    p.st.terminal.cursor_wanted = true;
    sim.peer.arrive(REMOTE_SCREEN);
    sim.run_terminal();
    before = sim.screen;
  }
  // The remote's screen as it drew it: literal cells, and every cell as before the window.
  void expect_remote_screen(int cursor_column = 10) {
    EXPECT_EQ(sim.row(1), "  EDITOR 1.0");
    EXPECT_EQ(sim.screen.cell(1, 3).fg, 0);
    EXPECT_EQ(sim.screen.cell(1, 3).bg, 7);
    EXPECT_EQ(sim.row(3), std::string(49, ' ') + "red right");
    EXPECT_EQ(sim.screen.cell(3, 50).fg, 4);
    EXPECT_EQ(sim.row(24), "^G Help");
    EXPECT_EQ(sim.screen.cursor_row(), 5);
    EXPECT_EQ(sim.screen.cursor_column(), cursor_column);
    for (int r = 1; r <= TEXT_ROWS; ++r)
      for (int c = 1; c <= SCREEN_COLS; ++c)
        ASSERT_EQ(sim.screen.cell(r, c), before.cell(r, c)) << "row " << r << " column " << c;
  }
  Screen before;
};

TEST_F(RemoteUnderWindow, TheCommandSummaryStaysUntilEscOrHomeWhichOnlyCloseIt) {
  const std::string row25 = sim.row(25);
  for (const std::string& closing : {std::string("\x1b"), std::string("\0\x47", 2)}) {
    SCOPED_TRACE(closing.size() == 1 ? "Esc" : "Home");
    sim.keys.key(HOME);
    sim.run_terminal();
    // Over the right half; the left half is the remote's.
    EXPECT_EQ(sim.row(1).substr(0, 40), "  EDITOR 1.0                          \xd5\xcd");
    EXPECT_EQ(sim.row(2), std::string(38, ' ') + "\xb3  ===VOXLINE III  COMMAND SUMMARY===  \xb3");
    EXPECT_EQ(sim.row(24).substr(0, 40), "^G Help                               \xd4\xcd");
    sim.keys.raw(closing);
    sim.run_terminal();
    expect_remote_screen();
    EXPECT_EQ(sim.row(25), row25);
  }
  EXPECT_EQ(sim.peer.sent(), "");
}

TEST_F(RemoteUnderWindow, HomeOverAMessageClosesItAndOpensTheSummary) {
  sim.keys.key(ALT_M);
  sim.run_terminal();
  EXPECT_TRUE(sim.shows("===MESSAGES ON==="));
  sim.keys.key(HOME);
  sim.run_terminal();
  EXPECT_FALSE(sim.shows("===MESSAGES ON==="));
  EXPECT_EQ(sim.row(2), std::string(38, ' ') + "\xb3  ===VOXLINE III  COMMAND SUMMARY===  \xb3");
  sim.keys.raw("\x1b");
  sim.run_terminal();
  expect_remote_screen();
}

TEST_F(RemoteUnderWindow, TextArrivingUnderAHeldWindowShowsOnceWhenItCloses) {
  p.st.terminal.printout_on = true;
  sim.printer.open("LPT1:");
  sim.keys.key(HOME);
  sim.peer.arrive_at(later(sim, 1000), "\x1b[10;1Hnew\x07\r\n");
  sim.keys.raw("\x1b", later(sim, 2000));
  sim.run_terminal();
  // At the arrival the summary still covered the screen; the bell rang at once.
  EXPECT_EQ(sim::frame_row(sim, "COMMAND SUMMARY", 10).substr(0, 3), "   ");
  for (const std::string& f : sim.waiter.frames)
    EXPECT_FALSE(f.find("COMMAND SUMMARY") != std::string::npos && f.find("new") != std::string::npos) << f;
  EXPECT_EQ(sim.beeps(), 1);
  EXPECT_EQ(sim.row(10), "new");
  EXPECT_EQ(sim.screen.cursor_row(), 11);
  EXPECT_EQ(sim.screen.cursor_column(), 1);
  EXPECT_EQ(sim.row(1), "  EDITOR 1.0");
  EXPECT_EQ(sim.row(24), "^G Help");
  EXPECT_EQ(sim.printer.output.find("new"), sim.printer.output.rfind("new"));
  EXPECT_NE(sim.printer.output.find("new"), std::string::npos);
}

TEST_F(RemoteUnderWindow, APromptClosesWithItsAnswerAndWhatArrivedMeanwhileFollows) {
  sim.keys.key(PG_DN);
  sim.peer.arrive_at(later(sim, 1000), "\x1b[12;1Hduring");
  sim.keys.type("\r", later(sim, 2000));
  sim.run_terminal();
  EXPECT_TRUE(sim.showed("===RECEIVE A FILE==="));
  EXPECT_EQ(sim.row(12), "during");
  before.write_run(12, 1, reinterpret_cast<const uint8_t*>("during"), 6, before.cell(12, 1));
  before.locate(12, 7);
  // Only the key line of row 25 is the program's; nothing else of the prompt is left.
  EXPECT_EQ(sim.row(1), "  EDITOR 1.0");
  for (int r = 1; r <= TEXT_ROWS; ++r) EXPECT_EQ(sim.screen.row_text(r), before.row_text(r)) << "row " << r;
  EXPECT_EQ(sim.screen.cursor_row(), 12);
  EXPECT_EQ(sim.screen.cursor_column(), 7);
}

// An XMODEM receive with no sender: its failure is news the answer did not show, so the
// window stays until a key; a call placed closes at once, as what follows is the remote's.
TEST_F(RemoteUnderWindow, AWindowThatWorkedAfterTheAnswerStaysWithItsNews) {
  sim.keys.key(PG_DN);
  sim.keys.type("got.bin=x\r", later(sim, 100));
  sim.keys.raw("\x1b", later(sim, 300000));  // long after the receive gave up
  sim.run_terminal();
  // The receive gave up on its own, and the terminal then waited with that on the screen.
  EXPECT_TRUE(sim.showed("===RECEIPT OF FILE B:GOT.BIN TERMINATED==="));
  expect_remote_screen();
}

TEST_F(RemoteUnderWindow, AMessageStaysUntilTheNextKeyWhichThenGoesToTheRemote) {
  sim.keys.key(ALT_E);
  sim.run_terminal();
  EXPECT_TRUE(sim.shows("===ECHO ON==="));
  sim.keys.type("x");
  sim.run_terminal();
  EXPECT_EQ(sim.peer.sent(), "x");
  // Echo is on now: the typed key shows at the remote's cursor.
  EXPECT_EQ(sim.screen.char_at(5, 10), 'x');
  before.write_run(5, 10, reinterpret_cast<const uint8_t*>("x"), 1, before.cell(5, 10));
  before.locate(5, 11);
  expect_remote_screen(11);
}

TEST_F(RemoteUnderWindow, AMenuOverTheAlternateAndReverseScreens) {
  sim.peer.arrive("\x1b[?1049h\x1b[?5h\x1b[2;3Halt");
  sim.run_terminal();
  sim.keys.key(ALT_P);
  sim.run_terminal();
  // The menu waits for its key: the program's own display is never reversed.
  EXPECT_TRUE(sim.shows("===COMMUNICATIONS PARAMETERS==="));
  EXPECT_FALSE(sim.screen.reverse_text_area());
  sim.keys.type("x");
  sim.run_terminal();
  EXPECT_TRUE(sim.screen.reverse_text_area());
  EXPECT_EQ(sim.row(2), "  alt");
  EXPECT_EQ(sim.row(1), "");
  EXPECT_EQ(sim.screen.cursor_row(), 2);
  EXPECT_EQ(sim.screen.cursor_column(), 6);
  // Leaving the alternate screen brings back the main one as the remote left it.
  sim.peer.arrive("\x1b[?1049l\x1b[?5l");
  sim.run_terminal();
  expect_remote_screen();
}

TEST_F(RemoteUnderWindow, ClearScreenMeansToClearTheRemotesScreen) {
  sim.keys.key(ALT_C);
  sim.keys.type("x", later(sim, 1000));
  sim.run_terminal();
  EXPECT_EQ(sim.row(1), "");
  EXPECT_EQ(sim.row(24), "");
  EXPECT_EQ(sim.peer.sent(), "x");
}

TEST(RemoteUnderWindowTeletype, TheSummaryStaysOnTheScrollingScreenAndEscGoesToTheLine) {
  sim::TerminalSim s;
  s.peer.arrive("left\r");
  s.run_terminal();
  s.keys.key(HOME);
  s.keys.raw("\x1b", later(s, 1000));
  s.run_terminal();
  EXPECT_EQ(s.row(1).substr(0, 4), "left");
  EXPECT_TRUE(s.shows("===VOXLINE III  COMMAND SUMMARY==="));
  EXPECT_EQ(s.peer.sent(), "\x1b");
}

}  // namespace
}  // namespace vox
