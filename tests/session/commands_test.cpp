/*
 * Drives the terminal's command keys on a simulated terminal and checks what they leave on the
 * screen, the line, the printer and in the program's state. Tests script input first, as keys,
 * typed text and received bytes, some with a clock time, and then call run_terminal() to work it
 * off. Screen, line counts and toggles carry over between runs on the same simulator. Cases that
 * must not see one another's state therefore build their own TerminalSim instead of using the
 * fixture's.
 */
#include "session/commands.h"

#include <gtest/gtest.h>

#include "core/constants.h"
#include "core/row25.h"
#include "core/settings.h"
#include "sim/shown_texts.h"
#include "sim/sim_platform.h"
#include "sim/terminal_fixture.h"

namespace vox {
namespace {

using sim::Sim;
using sim::TerminalSim;

struct Commands : sim::TerminalFixture {
};

TEST_F(Commands, EchoTwiceLeavesItAsItWas) {
  sim.keys.key(keycode::ALT_E);
  // Both presses are queued before the run, so one run handles on and then off. The two beeps
  // below are one for each toggle.
  sim.keys.key(keycode::ALT_E);
  sim.run_terminal();
  EXPECT_FALSE(p.st.terminal.echo_on);
  EXPECT_TRUE(sim.shows("===ECHO ON==="));
  EXPECT_TRUE(sim.shows("===ECHO OFF==="));
  EXPECT_EQ(sim.beeps(), 2);
}

TEST_F(Commands, MessagesToggle) {
  sim.keys.key(keycode::ALT_M);
  sim.run_terminal();
  EXPECT_TRUE(p.st.terminal.messages_on);
  EXPECT_TRUE(sim.shows("===MESSAGES ON==="));
}

TEST_F(Commands, CommandSummaryLeavesTheLeftHalfAndTheCursor) {
  // Every row gets its own letter, 'b' on row 1 up to 'y' on row 24, so text that moved to another
  // row is noticed. With 79 characters, column 80 stays free.
  for (int r = 1; r <= 24; ++r) {
    sim.screen.locate(r, 1);
    sim.screen.print(std::string(79, static_cast<char>('a' + r % 26)));
  }
  sim.screen.locate(7, 12);
  sim.keys.key(keycode::HOME);
  sim.run_terminal();
  // The summary box starts at column 39, which is index 38 in row_text, and is 40 columns wide.
  // The first 38 characters of each row must survive.
  for (int r = 1; r <= 24; ++r)
    EXPECT_EQ(sim.screen.row_text(r).substr(0, 38), std::string(38, static_cast<char>('a' + r % 26))) << r;
  EXPECT_EQ(sim.screen.cursor_row(), 7);
  EXPECT_EQ(sim.screen.cursor_column(), 12);
  EXPECT_EQ(sim.screen.row_text(2).substr(38, 40), "\xB3  ===VOXLINE III  COMMAND SUMMARY===  \xB3");
  EXPECT_EQ(sim.screen.row_text(4).substr(38, 40), "\xB3 \x18 PrtSc Print Screen Contents        \xB3");
  // The literal is split after \xB3 because C is a hex digit and would be read as part of the
  // escape.
  EXPECT_EQ(sim.screen.row_text(23).substr(38, 40), "\xB3" "Ctrl-End = Send Sustained Break Signal\xB3");
  EXPECT_EQ(sim.screen.char_at(24, 39), 212);
  EXPECT_EQ(sim.screen.row_text(24)[78], 'a' + 24 % 26);  // column 79 untouched
  EXPECT_EQ(sim.beeps(), 0);
}

TEST_F(Commands, ClearScreenLeavesTheCursorOnRowTwo) {
  sim.screen.print("old text");
  sim.keys.key(keycode::ALT_C);
  sim.run_terminal();
  EXPECT_EQ(sim.row(1), "");
  EXPECT_EQ(sim.screen.cursor_row(), 2);
  EXPECT_EQ(sim.row(25), sim::HELP_ROW);
}

TEST_F(Commands, HelpLineClearsWhatAStatusLineLeft) {
  p.st.terminal.status_text = "receiving";
  show_status(p);
  refresh_row25(p);
  // row_text keeps trailing blanks where row drops them, so this comparison also catches letters
  // of the status left behind the help text.
  EXPECT_EQ(sim.screen.row_text(25), sim::HELP_ROW + "   ");
}

TEST_F(Commands, BreakGoesToTheControlPort) {
  sim.keys.key(keycode::CTRL_END);
  sim.run_terminal();
  EXPECT_EQ(sim.peer.break_times().size(), 1u);
  // Lower case addresses the second port's registers.
  TerminalSim other([](SettingsTable& t) { t.value(setting::COMM_PORT) = "com1:"; });
  other.keys.key(keycode::CTRL_END);
  other.run_terminal();
  EXPECT_EQ(other.peer.break_times().size(), 0u);
}

// Alt-N: DTR and RTS are shown; D and R turn one over, P drops DTR for about 0.3 s
// (what resets many boards); any other key leaves both as they were.
TEST_F(Commands, LineSignalsTurnOverOrPulse) {
  struct Case {
    const char* keys;
    std::vector<std::string> changes;  // "DTR off at +0" relative to the key
    const char* shown;
  } cases[] = {
      {"d", {"DTR off at +0"}, "===DTR OFF==="},
      {"R", {"RTS off at +0"}, "===RTS OFF==="},
      {"p", {"DTR off at +0", "DTR on at +305"}, "===DTR PULSED==="},
      {"x", {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    TerminalSim s;
    const int64_t t0 = s.clock.now_ms();
    s.keys.key(keycode::ALT_N);
    s.keys.type(c.keys);
    s.run_terminal();
    EXPECT_TRUE(s.shows("DTR ON, RTS ON  D=DTR R=RTS P=pulse DTR"));
    std::vector<std::string> rel;
    // The peer logs clock times, while the cases hold offsets from the key. With t0 = 5000, "DTR
    // on at 5305" is cut after its last space and becomes "DTR on at +305".
    for (const std::string& ch : s.peer.line_changes()) {
      const auto at = ch.rfind(' ');
      rel.push_back(ch.substr(0, at + 1) + "+" + std::to_string(std::stoll(ch.substr(at + 1)) - t0));
    }
    EXPECT_EQ(rel, c.changes);
    // The "x" case names no message. Its empty change list is what shows that both signals stayed
    // put.
    if (c.shown) {
      EXPECT_TRUE(s.shows(c.shown));
    }
  }
  TerminalSim pty;
  pty.peer.set_no_control_lines();
  pty.keys.key(keycode::ALT_N);
  pty.keys.type("d");
  pty.run_terminal();
  EXPECT_TRUE(pty.shows("===THIS LINE HAS NO DTR OR RTS==="));
  EXPECT_TRUE(pty.peer.line_changes().empty());
  // A line without control signals gets the message, and the peer's DTR must still be on after the
  // refused command.
  EXPECT_TRUE(pty.peer.dtr());
}

// What the line carried this session, both ways: received, typed, and across a reopen of
// the line (Alt-P), which does not start the count again.
TEST_F(Commands, LineCountsShowTheSessionsBytesOnRow25) {
  const int64_t t0 = sim.clock.now_ms();
  // Set above the largest single arrival in this test, 50,000 bytes, because the counts below are
  // compared exactly.
  sim.peer.set_capacity(100000);
  sim.peer.arrive_at(t0 + 100, std::string(12345, 'x'));
  sim.keys.type("hello", t0 + 200);
  sim.keys.key(keycode::CTRL_PG_DN, t0 + 300);
  sim.run_terminal();
  // The text up to "bytes" takes 23 columns, and 55 blanks put the closing arrow in column 79. A
  // longer count needs fewer blanks, as in the 52 further down.
  EXPECT_EQ(sim.row(25), "\x10 RX 12,345  TX 5 bytes" + std::string(55, ' ') + "\x11");
  // A capture's status text is not replaced by the counts.
  EXPECT_EQ(p.st.terminal.status_text, "");

  sim.keys.key(keycode::ALT_P, t0 + 1000);
  sim.keys.type("1", t0 + 1100);
  // Twenty arrivals of 50,000 bytes add 1,000,000 to the earlier 12,345. They come after the line
  // parameters were answered and before the key that shows the counts. TX stays at 5 because the
  // "1" typed after Alt-P answers the prompt and is not sent.
  for (int i = 0; i < 20; ++i) sim.peer.arrive_at(t0 + 2000 + 100 * i, std::string(50000, 'y'));
  sim.keys.key(keycode::CTRL_PG_DN, t0 + 5000);
  sim.run_terminal();
  EXPECT_GE(sim.peer.opens().size(), 2u);
  EXPECT_EQ(sim.row(25), "\x10 RX 1,012,345  TX 5 bytes" + std::string(52, ' ') + "\x11");
}

TEST_F(Commands, PrintoutOnSendsInitThenOffCloses) {
  // Split for the same reason as above: E is a hex digit and would join the escape.
  p.st.applied.print_init = "\x1b" "E";
  sim.keys.key(keycode::CTRL_PG_UP);
  sim.keys.key(keycode::CTRL_PRTSC);
  sim.run_terminal();
  EXPECT_TRUE(sim.shows("===PRINTOUT ON==="));
  EXPECT_TRUE(sim.shows("===PRINTOUT OFF==="));
  // Must be an ASSERT, since the next line indexes the first write and an empty list has none.
  ASSERT_FALSE(sim.printer.writes.empty());
  EXPECT_EQ(sim.printer.writes[0], "\x1b" "E");
  EXPECT_FALSE(sim.printer.is_open());
  EXPECT_FALSE(p.st.terminal.printout_on);
}

TEST_F(Commands, PrinterOutOfPaperTurnsPrintoutOffAndTheTerminalGoesOn) {
  sim.keys.key(keycode::CTRL_PG_UP);
  sim.peer.arrive_at(sim.clock.now_ms() + 100, "line\r\n");
  sim.peer.arrive_at(sim.clock.now_ms() + 200, "more\r\n");
  // Set before the run, so printing "line" already fails. "more" arrives 100 ms later and proves
  // that the terminal still takes text.
  sim.printer.fail_write_code = ERR_OUT_OF_PAPER;
  sim.run_terminal();
  EXPECT_TRUE(sim.showed("<<CHECK PRINTER>>"));
  EXPECT_FALSE(p.st.terminal.printout_on);
  EXPECT_TRUE(sim.shows("more"));
}

TEST_F(Commands, PrinterThatCannotBeOpenedOnlyTurnsPrintoutOff) {
  for (int code : {ERR_DEVICE_UNAVAILABLE, ERR_DEVICE_FAULT}) {
    // A new simulator for each error code, so that the printer message and the text of the first
    // pass cannot satisfy the second.
    TerminalSim s;
    s.printer.fail_open_code = code;
    s.keys.key(keycode::CTRL_PG_UP);
    s.peer.arrive_at(s.clock.now_ms() + 100, "still here");
    EXPECT_EQ(s.run_terminal(), std::nullopt) << code;
    EXPECT_TRUE(s.showed("<<CHECK PRINTER>>")) << code;
    EXPECT_FALSE(s.prog.st.terminal.printout_on) << code;
    EXPECT_TRUE(s.shows("still here")) << code;
  }
}

TEST_F(Commands, SplitScreenCollectsALineAndSendsItInOneWrite) {
  sim.keys.key(keycode::CTRL_HOME);
  sim.keys.type("dir");
  sim.keys.type("\r");
  sim.run_terminal();
  EXPECT_TRUE(sim.shows("===Split Screen Operation On"));
  ASSERT_FALSE(sim.peer.sends().empty());
  // The last write holds the whole line with its CR. Keys sent one at a time would leave just the
  // CR here.
  EXPECT_EQ(sim.peer.sends().back(), "dir\r");
  EXPECT_EQ(sim.row(25), "");
}

TEST_F(Commands, SplitScreenEscClearsWithoutSending) {
  sim.keys.key(keycode::CTRL_HOME);
  sim.keys.type("oops\x1b" "ok\r");
  sim.run_terminal();
  // Esc drops "oops" but leaves split screen on, so the next line is collected and sent as usual.
  EXPECT_EQ(sim.peer.sent(), "ok\r");
}

TEST_F(Commands, SplitScreenLongLineWrapsOnRow25ButIsSentWhole) {
  // Five characters more than an 80-column row holds, so row 25 cannot show the line at once.
  std::string line(85, 'q');
  sim.keys.key(keycode::CTRL_HOME);
  sim.keys.type(line + "\r");
  sim.run_terminal();
  EXPECT_EQ(sim.peer.sent(), line + "\r");
}

TEST_F(Commands, SplitScreenReceivedTextGoesAboveAndTheCursorReturnsToRow25) {
  sim.keys.key(keycode::CTRL_HOME);
  sim.keys.type("ab");
  sim.peer.arrive_at(sim.clock.now_ms() + 50, "hello");
  sim.run_terminal();
  EXPECT_TRUE(sim.shows("hello"));
  EXPECT_EQ(sim.screen.cursor_row(), 25);
  // The two typed letters fill columns 1 and 2, so the cursor belongs in column 3 again after
  // "hello" was drawn above.
  EXPECT_EQ(sim.screen.cursor_column(), 3);
  EXPECT_EQ(sim.row(25), "ab");
}

TEST_F(Commands, SplitScreenOffRestoresTheHelpLine) {
  sim.keys.key(keycode::CTRL_HOME);
  sim.keys.key(keycode::CTRL_HOME);
  sim.run_terminal();
  EXPECT_FALSE(p.st.terminal.split_screen_on);
  EXPECT_TRUE(sim.shows("===Split Screen Operation Off"));
  EXPECT_EQ(sim.row(25), sim::HELP_ROW);
}

TEST_F(Commands, RedialWithNothingToRedial) {
  sim.keys.key(keycode::ALT_Q);
  sim.run_terminal();
  EXPECT_TRUE(sim.shows("(nothing to redial)"));
  EXPECT_TRUE(sim.shows(sim::PROCEED));
}

}  // namespace
}  // namespace vox
