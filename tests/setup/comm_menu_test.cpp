/*
 * Opens the communications parameters menu, mostly through Alt-P in the terminal, and checks its
 * screen, the line's opens and closes, and the parameters and switches in force afterwards. The
 * numbered choices and F reopen the line, X leaves it alone, and a refused reopen must end with
 * the old parameters on an open line. Most checks name exact screen rows, and these move down by
 * one for each strip pair the menu lists.
 */
#include <gtest/gtest.h>

#include "core/constants.h"
#include "core/settings.h"
#include "setup/setup_commands.h"
#include "sim/shown_texts.h"
#include "sim/sim_platform.h"
#include "sim/terminal_fixture.h"

namespace vox {
namespace {

using sim::Sim;


struct CommMenu : sim::TerminalFixture {
  // Runs Alt-P in the terminal with the keys given.
  void menu(const std::string& keys) {
    sim.keys.key(keycode::ALT_P);
    sim.keys.type(keys);
    sim.run_terminal();
  }
  // Reverse video here means black (0) on light grey (7).
  bool reverse(int row, int col) const {
    const Cell& c = sim.screen.cell(row, col);
    return c.fg == 0 && c.bg == 7;
  }
  // Needs at least one open on record; the fixture's start has already made one.
  const OpenSpec& last_open() const { return sim.peer.opens().back(); }
};

TEST_F(CommMenu, ScreenShowsThePresentParametersAndTheChoices) {
  // With no key queued the menu is still waiting for its choice when the screen is checked.
  menu("");
  EXPECT_EQ(sim.row(2), "===COMMUNICATIONS PARAMETERS===");
  EXPECT_EQ(sim.row(4), "Present parameters: 300,E,7,1,");
  // The label with its blank fills columns 1 to 20, so the parameters take 21 to 30. Ten
  // characters follow "COM1:" in the specification: "300,E,7,1," keeps its comma, while
  // "1200,N,8,1" fits exactly.
  for (int c = 21; c <= 30; ++c) EXPECT_TRUE(reverse(4, c)) << c;
  EXPECT_FALSE(reverse(4, 20));
  EXPECT_FALSE(reverse(4, 31));
  EXPECT_EQ(sim.row(5), "");
  EXPECT_EQ(sim.row(6), "Echo-N Mesg-N Strip-N Pace-N");
  EXPECT_EQ(sim.row(7), "");
  EXPECT_EQ(sim.row(8), "Options:");
  EXPECT_EQ(sim.row(9), "   1 -  300,E,7,1  (text)      2 -  300,N,8,1  (binary)");
  EXPECT_EQ(sim.row(10), "   3 - 1200,E,7,1  (text)      4 - 1200,N,8,1  (binary)");
  EXPECT_EQ(sim.row(11), "               F - reset params to defaults");
  EXPECT_EQ(sim.row(12), "               X - exit to terminal");
  EXPECT_EQ(sim.row(13), "Choose:");
  EXPECT_EQ(sim.screen.cursor_column(), 9);
  EXPECT_EQ(sim.beeps(), 1);
}

TEST_F(CommMenu, ChoiceFourReopensTheLineAt1200N81AndKeepsTheSwitches) {
  p.st.terminal.echo_on = true;
  p.st.applied.strip_count = 1;
  p.st.applied.strip_chars[0] = "\r";
  p.st.applied.replace_chars[0] = "\n";
  // Taken before the menu runs, so that the check below counts only the close that goes with the
  // reopen.
  const int closes = sim.peer.closes();
  menu("4");
  EXPECT_EQ(p.st.applied.comm_open_spec, "COM1:1200,N,8,1,CS,DS");
  EXPECT_EQ(p.st.applied.baud_rate, "1200");
  EXPECT_EQ(p.st.applied.parity, "N");
  EXPECT_EQ(p.st.applied.data_bits, "8");
  EXPECT_EQ(p.st.applied.stop_bits, "1");
  // One open from the start and one from the menu.
  ASSERT_EQ(sim.peer.opens().size(), 2u);
  EXPECT_EQ(last_open().speed, 1200);
  EXPECT_EQ(last_open().parity, 'N');
  EXPECT_EQ(last_open().data_bits, 8);
  EXPECT_EQ(last_open().stop_bits, 1);
  EXPECT_EQ(last_open().cts_ms, 0);  // the option words went along
  EXPECT_EQ(sim.peer.closes(), closes + 1);
  EXPECT_TRUE(sim.line.is_open());
  // CR to LF is shown in decimal as 13 and 10. This extra row moves "Choose:" from row 13 to row
  // 14.
  EXPECT_EQ(sim.row(7), "Strip #1 - / 13/ 10/");
  EXPECT_EQ(sim.row(14), "Choose:  4");
  EXPECT_EQ(sim.row(16), "New parameters are: 1200,N,8,1");
  for (int c = 21; c <= 30; ++c) EXPECT_TRUE(reverse(16, c)) << c;
  EXPECT_EQ(sim.row(18), "Echo-Y Mesg-N Strip-1 Pace-N");
  EXPECT_EQ(sim.row(19), "Strip #1 - / 13/ 10/");
  EXPECT_EQ(sim.row(20), "");
  EXPECT_TRUE(p.st.terminal.echo_on);
  EXPECT_EQ(p.st.applied.strip_count, 1);
  EXPECT_EQ(sim.row(21), sim::PROCEED);
  EXPECT_EQ(sim.row(25), sim::HELP_ROW);
  // The defaults are not touched.
  EXPECT_EQ(p.st.applied.default_comm_spec, "COM1:300,E,7,1,CS,DS");
}

TEST_F(CommMenu, XLeavesEverythingAsItWas) {
  p.st.terminal.messages_on = true;
  // A copy of the whole state, so that later changes to p.st cannot alter what is compared.
  const ProgramState before = p.st;
  menu("x");
  EXPECT_EQ(sim.peer.opens().size(), 1u);
  EXPECT_EQ(sim.peer.closes(), 0);
  EXPECT_TRUE(sim.line.is_open());
  EXPECT_EQ(p.st.applied.comm_open_spec, before.applied.comm_open_spec);
  EXPECT_EQ(p.st.applied.baud_rate, before.applied.baud_rate);
  EXPECT_TRUE(p.st.terminal.messages_on);
  EXPECT_EQ(sim.row(13), "Choose: X");
  EXPECT_EQ(sim.row(15), "(present parameters still in effect)");
  EXPECT_EQ(sim.row(16), sim::PROCEED);
}

TEST_F(CommMenu, FRestoresTheDefaultLineAndSwitchesAfterADial) {
  // As a dial with other parameters and options leaves them.
  sim.line.close();
  p.st.applied.comm_open_spec = "COM1:1200,N,8,1,CS,DS";
  p.st.applied.baud_rate = "1200";
  // Opens the line with the dialed parameters too, so that the reset has to change the device and
  // not just the stored text.
  sim.line.open(p.st.applied.comm_open_spec);
  p.st.terminal.echo_on = p.st.terminal.messages_on = true;
  p.st.applied.strip_count = 2;
  // Codes 7 and 127. The empty replacement of the first appears as 000, meaning delete, and "*" as
  // 42; the third pair is beyond the count of 2 and is not listed.
  p.st.applied.strip_chars = {"\x07", "\x7f", ""};
  p.st.applied.replace_chars = {"", "*", ""};
  p.st.applied.pacing_option = "=P5";
  menu("f");
  EXPECT_EQ(sim.row(4), "Present parameters: 1200,N,8,1");
  EXPECT_EQ(sim.row(6), "Echo-Y Mesg-Y Strip-2 Pace-=P5");
  EXPECT_EQ(sim.row(7), "Strip #1 - /  7/000/");
  EXPECT_EQ(sim.row(8), "Strip #2 - /127/ 42/");
  EXPECT_EQ(sim.row(9), "");
  EXPECT_EQ(sim.row(10), "Options:");
  EXPECT_EQ(p.st.applied.comm_open_spec, "COM1:300,E,7,1,CS,DS");
  EXPECT_EQ(last_open().speed, 300);
  EXPECT_EQ(last_open().parity, 'E');
  EXPECT_EQ(last_open().data_bits, 7);
  EXPECT_FALSE(p.st.terminal.echo_on);
  EXPECT_FALSE(p.st.terminal.messages_on);
  EXPECT_EQ(p.st.applied.strip_count, 0);
  EXPECT_EQ(p.st.applied.pacing_option, "");
  EXPECT_EQ(sim.row(15), "Choose: F");
  EXPECT_EQ(sim.row(17), "Parameters reset to:300,E,7,1,");
  EXPECT_EQ(sim.row(19), "Echo-N Mesg-N Strip-N Pace-N");
  EXPECT_EQ(sim.row(21), sim::PROCEED);
}

TEST_F(CommMenu, OtherKeysOnlyBeepAndTheChoiceStaysOpen) {
  sim.keys.key(keycode::ALT_P);
  sim.keys.type("50q.");
  sim.keys.key(keycode::UP);  // an arrow key
  sim.keys.type("2");
  sim.run_terminal();
  // One beep when the menu opens, then one for each of 5, 0, q, the period and the arrow key.
  EXPECT_EQ(sim.beeps(), 1 + 5);
  EXPECT_EQ(sim.row(13), "Choose:  2");
  // The rejected keys did not touch the line: only the final 2 reopened it.
  EXPECT_EQ(sim.peer.opens().size(), 2u);
  EXPECT_EQ(p.st.applied.comm_open_spec, "COM1:300,N,8,1,CS,DS");
}

TEST_F(CommMenu, FromDialingEveryWayOutReturnsWithoutTheProceedNotice) {
  // The three passes share one program, so the checks after the loop see the result of the last
  // key, 3, which follows the reset by F.
  for (const char* key : {"X", "F", "3"}) {
    SCOPED_TRACE(key);
    p.st.setup.comm_menu_from_dialing = true;
    // Queued before the call, because the menu is called directly here, without the terminal loop,
    // and reads its choice from the keyboard.
    sim.keys.type(key);
    comm_parameters_menu(p);
    EXPECT_FALSE(sim.shows("===Proceed"));
    // The menu leaves the flag set, so clearing it is up to the caller.
    EXPECT_TRUE(p.st.setup.comm_menu_from_dialing);
  }
  EXPECT_EQ(p.st.applied.comm_open_spec, "COM1:1200,E,7,1,CS,DS");
  EXPECT_EQ(last_open().speed, 1200);
}

TEST_F(CommMenu, ARefusedReopenKeepsThePresentParameters) {
  // Option words the line does not know, as the defaults editor may leave them applied.
  p.st.applied.comm_init = ",XX";
  sim.keys.key(keycode::ALT_P);
  sim.keys.type("4");
  // Text a second after the refusal shows that the terminal carries on and the line still
  // receives.
  sim.peer.arrive_at(sim.clock.now_ms() + 1000, "still connected");
  EXPECT_EQ(sim.run_terminal(), std::nullopt);
  EXPECT_TRUE(sim.shows("*** Invalid communications parameters."));
  EXPECT_TRUE(sim.shows("(present parameters still in effect)"));
  EXPECT_EQ(p.st.applied.comm_open_spec, "COM1:300,E,7,1,CS,DS");
  EXPECT_EQ(p.st.applied.baud_rate, "300");
  EXPECT_TRUE(sim.peer.is_open());
  // The latest open on record is one at the old speed, in agreement with the stored specification.
  EXPECT_EQ(last_open().speed, 300);
  EXPECT_TRUE(sim.shows("still connected"));
}

}  // namespace
}  // namespace vox
