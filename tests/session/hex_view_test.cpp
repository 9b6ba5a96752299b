// The hex view in the running terminal: Alt-B on and off over either mode, rows growing as
// bytes arrive with nothing acting on the screen, the local echo among them, and the
// capture, the printer and the keys working as without it.
#include <gtest/gtest.h>

#include "emulation/hex_rows.h"

#include <cstdio>

#include "core/constants.h"
#include "core/settings.h"
#include "emulation/hex_view.h"
#include "session/received_display.h"
#include "sim/terminal_fixture.h"

namespace vox {
namespace {

using sim::Sim;
using sim::TerminalSim;
using namespace keycode;

using test::hex_row;

TEST(HexToggle, AltBShowsTheBytesAndLeavesForTheTeletype) {
  TerminalSim s;
  s.keys.key(ALT_B);
  s.run_terminal();
  EXPECT_EQ(s.row(2), "===HEX VIEW ON===");
  EXPECT_EQ(s.beeps(), 1);
  // A clear, a bell, a cursor move and line ends: all of them only bytes here.
  s.peer.arrive("\x1b[2J\x07\x0chi\r\n\x1b[H\x08");
  s.run_terminal();
  EXPECT_EQ(s.row(2), "===HEX VIEW ON===");
  EXPECT_EQ(s.row(3), hex_row("\x1b[2J\x07\x0chi\r\n\x1b[H\x08"));
  EXPECT_EQ(s.beeps(), 1);
  s.peer.arrive("!");
  s.run_terminal();
  EXPECT_EQ(s.row(3), hex_row("\x1b[2J\x07\x0chi\r\n\x1b[H\x08!"));
  s.peer.arrive("0123");  // the 16th byte ends the row
  s.run_terminal();
  EXPECT_EQ(s.row(3), hex_row("\x1b[2J\x07\x0chi\r\n\x1b[H\x08!0"));
  EXPECT_EQ(s.row(4), hex_row("123"));

  s.keys.key(ALT_B);
  s.run_terminal();
  EXPECT_EQ(s.row(5), "===HEX VIEW OFF===");
  EXPECT_EQ(s.beeps(), 2);
  s.peer.arrive("ok\x07");
  s.run_terminal();
  EXPECT_EQ(s.row(6), "ok");
  EXPECT_EQ(s.beeps(), 3);
  // The line was never told of the view, and nothing went back to the remote.
  EXPECT_EQ(s.peer.terminal_type(), "");
  EXPECT_EQ(s.peer.sent(), "");
}

TEST(HexToggle, OverTheAnsiModeTheKeysStayVtAndLeavingGoesBackToIt) {
  TerminalSim s;
  s.keys.key(ALT_A);
  s.keys.key(ALT_B);
  s.run_terminal();
  EXPECT_EQ(s.row(4), "===HEX VIEW ON===");
  // The remote asks for its cursor position: in the hex view nothing answers.
  s.peer.arrive("\x1b[6n\x1b[?1h");
  s.run_terminal();
  EXPECT_EQ(s.row(5), hex_row("\x1b[6n\x1b[?1h"));
  EXPECT_EQ(s.peer.sent(), "");
  s.keys.key(UP);
  s.run_terminal();
  EXPECT_EQ(s.peer.sent(), "\x1b[A");  // the engine starts afresh: no cursor-key mode

  s.keys.key(ALT_B);
  s.run_terminal();
  EXPECT_EQ(s.row(6), "===HEX VIEW OFF===");
  EXPECT_EQ(s.prog.st.terminal.emulation, Emulation::Ansi);
  EXPECT_EQ(s.peer.terminal_type(), "ANSI");
  s.peer.arrive("\x1b[1;31mred");
  s.run_terminal();
  EXPECT_EQ(s.row(7), "red");
  EXPECT_EQ(s.screen.cell(7, 1).fg, 12);
}

TEST(HexView, CaptureAndPrinterGetWhatTheyGotWithoutItAndTheViewShowsTheLine) {
  const std::string received("one\r\ntwo\0\r\n", 11);
  std::string capture[2];
  std::vector<std::string> printed[2];
  for (bool hex : {false, true}) {
    TerminalSim s([](SettingsTable& t) { t.value(setting::STRIP_1) = "10"; });
    s.prog.st.terminal.hex_view = hex;
    s.prog.st.transfer.receive_active = true;
    s.prog.st.transfer.receive_file_name = "CAP.TXT";
    s.prog.capture = std::make_unique<AppendFile>();
    s.prog.capture->open(s.files, "CAP.TXT");
    s.prog.st.terminal.printout_on = true;
    s.printer.open("LPT1:");
    s.peer.arrive(received);
    s.run_terminal();
    s.prog.capture->close();
    capture[hex] = s.dir.read("CAP.TXT");
    printed[hex] = s.printer.writes;
    if (hex) {
      EXPECT_EQ(s.row(1), hex_row(received));  // the LFs and the NUL the strip takes out
    } else {
      EXPECT_EQ(s.row(1), "one");
    }
  }
  EXPECT_EQ(capture[1], capture[0]);
  EXPECT_EQ(capture[1], "one\rtwo\r");
  EXPECT_EQ(printed[1], printed[0]);
}

TEST(HexView, TheEchoShowsAmongTheBytesInTheHighlightColour) {
  TerminalSim s;
  s.prog.st.terminal.hex_view = true;
  s.prog.st.terminal.echo_on = true;
  s.peer.arrive("> ");
  s.run_terminal();
  s.keys.type("ab\b\r");
  s.run_terminal();
  EXPECT_EQ(s.peer.sent(), "ab\b\r");
  EXPECT_EQ(s.row(1), hex_row("> ab\b\r"));
  const int hi = s.prog.st.applied.hi_color, fg = s.prog.st.applied.fg_color;
  ASSERT_NE(hi, fg);
  EXPECT_EQ(s.screen.cell(1, 1).fg, fg);                    // received '>'
  EXPECT_EQ(s.screen.cell(1, 7).fg, hi);                    // typed 'a'
  EXPECT_EQ(s.screen.cell(1, 10).fg, hi);                   // typed BS, shown not acted on
  EXPECT_EQ(s.screen.cell(1, 53).fg, hi);  // 'a' in the character column
}

TEST(HexView, InSplitScreenTheRowsStayOnTheTextAreaAndTheTypedLineOnRow25) {
  TerminalSim s;
  s.prog.st.terminal.hex_view = true;
  s.keys.key(CTRL_HOME);
  s.run_terminal();
  s.keys.type("typed");
  s.peer.arrive("AB");
  s.run_terminal();
  s.peer.arrive("C");
  s.run_terminal();
  EXPECT_TRUE(s.shows(hex_row("ABC")));
  EXPECT_FALSE(s.shows(hex_row("AB")));  // grown in place, not begun again below
  EXPECT_EQ(s.row(25), "typed");
  EXPECT_EQ(s.screen.cursor_row(), 25);
  EXPECT_EQ(s.peer.sent(), "");
}

TEST(HexView, OnFromTheCommandLineItOutlivesARestart) {
  Sim s;
  s.prog.run.hex_view = true;  // --emulation hex
  s.peer.arrive_at(60000, "\x1b[2J");
  s.run();
  EXPECT_TRUE(s.shows(hex_row("\x1b[2J")));
  EXPECT_TRUE(s.prog.st.terminal.hex_view);
}

}  // namespace
}  // namespace vox
