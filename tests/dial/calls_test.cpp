/*
 * Places calls from the dialing directory, by entry number or by hand, with keys typed into a
 * simulated terminal, and checks what the remote is sent, how the line is opened and what dialing
 * state remains. Table tests build a new TerminalSim for each case, so sent bytes and beeps do not
 * add up across cases. ManualDial writes a directory with both long distance prefixes before each
 * test. Keys and arrivals given a later() time let a test answer a menu that an error has brought
 * up.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/constants.h"
#include "dial/dialing_directory_fixture.h"
#include "sim/screen_frames.h"
#include "sim/shown_texts.h"

namespace vox {
namespace {

using sim::DirectoryFixture;
using sim::sample_entry;

const std::string DEFAULT_SPEC = "COM1:300,E,7,1,CS,DS";
// A strip spec is 26 characters wide and each code takes three digits and a slash. Shorter specs
// are filled up with slashes: 010/000/013/010/ has 16 characters and needs 10 more.
const std::string NO_PAIRS(26, '/');

// An entry with its own parameters and terminal switches.
DialEntry entry_with(const std::string& baud, char parity, char data, char stop, const std::string& strip = NO_PAIRS,
                     int strip_count = 0, const std::string& pacing = "") {
  DialEntry e = sample_entry("THE BOARD", "5551234");
  e.set_baud(baud);
  e.parity = parity;
  e.data_bits = data;
  e.stop_bits = stop;
  // Echo is on here so that a test can see the entry's own switch arrive; dialing a blank entry
  // turns echo off.
  e.echo = 'Y';
  e.messages = 'Y';
  e.strip_spec = strip;
  e.strip_count = strip_count;
  e.set_pacing(pacing);
  return e;
}

struct Calls : DirectoryFixture {
  const std::string& sent() const { return sim.peer.sent(); }
  int64_t later(int64_t ms) { return sim::later(sim, ms); }
};

TEST_F(Calls, DiallingABlankEntrySetsUpTheCallAndReturnsToTheTerminal) {
  make_directory({});
  p.st.terminal.echo_on = true;
  p.st.transfer.receive_active = true;
  p.st.transfer.receive_file_name = "CAPTURE.TXT";
  p.capture = std::make_unique<AppendFile>();
  p.capture->open(sim.files, "CAPTURE.TXT");
  const int closes = sim.peer.closes();
  sim.peer.arrive_at(later(5000), "CONNECT 300\r\n");
  open("1\r");

  EXPECT_EQ(p.st.applied.comm_open_spec, DEFAULT_SPEC);  // the blank before 300 is dropped
  EXPECT_EQ(p.st.applied.baud_rate, "300");
  EXPECT_EQ(sim.peer.closes(), closes + 1);
  EXPECT_EQ(sim.peer.opens().back().speed, 300);
  EXPECT_EQ(sim.peer.opens().back().parity, 'E');
  EXPECT_EQ(sent(), "ATDT- --- --- ----\r");
  EXPECT_FALSE(p.st.terminal.echo_on);
  EXPECT_EQ(p.st.dial.last_dial_number, "- --- --- ----");
  EXPECT_EQ(p.st.dial.last_dial_name, std::string(24, '-'));
  // This is 1000 seconds after midnight. The CONNECT comes 5 seconds later, so the start time is
  // that of dialing and not of the answer.
  EXPECT_EQ(p.st.dial.call_start_time, "00:16:40");
  // The answer is not waited for: it shows in terminal mode.
  EXPECT_EQ(sim.row(1), "===DIALING " + std::string(24, '-'));
  EXPECT_EQ(sim.row(2), "CONNECT 300");
  EXPECT_EQ(sim.row(25), sim::HELP_ROW);
  EXPECT_TRUE(sim.screen.cursor_visible());
  ASSERT_NE(p.capture, nullptr);  // the receive has its file back
  EXPECT_TRUE(p.capture->is_open());
}

TEST_F(Calls, LongDistancePrefixesGoInFrontOfTheNumber) {
  struct Case {
    const char* answer;
    const char* sent;
  };
  // With both signs the - string leads although + was typed first: +-5 sends 9, then 1-800-555,
  // and then the number.
  for (const Case& c : {Case{"5\r", "ATDT5551234\r"}, Case{"+5\r", "ATDT1-800-555,5551234\r"},
                        Case{"-5\r", "ATDT9,5551234\r"}, Case{"+-5\r", "ATDT9,1-800-555,5551234\r"}}) {
    SCOPED_TRACE(c.answer);
    sim::TerminalSim s;
    sim::make_directory(s, {{5, sample_entry("BOARD", "5551234")}}, "ATDT", "1-800-555,", "9,");
    sim::run_directory(s, c.answer);
    EXPECT_EQ(s.peer.sent(), c.sent);
    // The remembered number keeps its prefixes, so a redial repeats them. Cutting the four
    // characters of ATDT and the final carriage return from the second-last case leaves 9,5551234.
    EXPECT_EQ(s.prog.st.dial.last_dial_number, std::string(c.sent).substr(4, std::string(c.sent).size() - 5));
  }
}

TEST_F(Calls, AnEmptyDialingCommandSendsTheNumberAlone) {
  make_directory({{2, sample_entry("BOARD", "5551234")}}, "");
  open("2\r");
  EXPECT_EQ(sent(), "5551234\r");
}

TEST_F(Calls, TheEntrysParametersAndSwitchesTakeEffect) {
  // The first pair replaces code 10 by code 0, which deletes the line feed; the second turns a
  // carriage return into a line feed.
  const std::string two_pairs = "010/000/013/010/" + std::string(10, '/');
  make_directory({{4, entry_with("1200", 'N', '8', '1', two_pairs, 2, "!")}});
  p.st.applied.strip_chars[2] = "x";  // a pair beyond the count keeps its value
  open("4\r");
  EXPECT_EQ(p.st.applied.comm_open_spec, "COM1:1200,N,8,1,CS,DS");
  EXPECT_EQ(sim.peer.opens().back().speed, 1200);
  EXPECT_EQ(sim.peer.opens().back().data_bits, 8);
  EXPECT_TRUE(p.st.terminal.echo_on);
  EXPECT_TRUE(p.st.terminal.messages_on);
  EXPECT_EQ(p.st.applied.strip_count, 2);
  EXPECT_EQ(p.st.applied.strip_chars[0], "\n");
  EXPECT_EQ(p.st.applied.replace_chars[0], "");  // deleted
  EXPECT_EQ(p.st.applied.strip_chars[1], "\r");
  EXPECT_EQ(p.st.applied.replace_chars[1], "\n");
  EXPECT_EQ(p.st.applied.strip_chars[2], "x");
  EXPECT_EQ(p.st.applied.pacing_option, "=P!");
  EXPECT_EQ(sim.row(1), "===DIALING THE BOARD");
  EXPECT_EQ(p.st.dial.last_dial_name, "THE BOARD" + std::string(15, ' '));
}

TEST_F(Calls, AnEntryAtAModernSpeedOpensTheLineAtThatSpeed) {
  make_directory({{4, entry_with("115200", 'N', '8', '1')}});
  open("4\r");
  EXPECT_EQ(p.st.applied.comm_open_spec, "COM1:115200,N,8,1,CS,DS");
  EXPECT_EQ(sim.peer.opens().back().speed, 115200);
}

TEST_F(Calls, StripCodesAbove255MeanNul) {
  // As the code to strip, 300 becomes character 0. As the replacement, 999 counts as 0 too, and a
  // replacement of 0 means delete, hence the empty string.
  make_directory({{1, entry_with("300", 'E', '7', '1', "300/999/" + std::string(18, '/'), 1)}});
  open("1\r");
  EXPECT_EQ(p.st.applied.strip_chars[0], std::string(1, '\0'));
  EXPECT_EQ(p.st.applied.replace_chars[0], "");
}

TEST_F(Calls, ParametersTheLineRefusesGoToTheReviseMenuAndKeepTheLineUp) {
  make_directory({{7, entry_with("999", 'E', '7', '1')}});
  sim.peer.refuse_specs([](const OpenSpec& s) { return s.speed == 999; });
  p.st.dial.last_dial_number = "OLD";
  // The refused attempt does not enter the peer's list of opens, so the single one added below is
  // the reopening at 300.
  const std::size_t opens = sim.peer.opens().size();
  // The revise menu, then back to the page and out; then the remote's text still arrives.
  sim.keys.key(keycode::ALT_D);
  sim.keys.type("+7\r");
  sim.keys.type("X\r", later(1000));
  sim.keys.type("X\r", later(2000));
  sim.peer.arrive_at(later(3000), "still here");
  EXPECT_EQ(sim.run_terminal(), std::nullopt);  // the program did not end
  // The message is looked up in an earlier frame, because the two X answers have closed the menu
  // by the time the run ends.
  EXPECT_EQ(sim::frame_row(sim, "Revise/add entry #:", 20).substr(0, 35), "*** Invalid parameters for entry #7");
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(p.st.dial.last_dial_number, "OLD");
  EXPECT_EQ(p.st.dial.call_start_time, "--");
  // The line went back to the parameters it had.
  EXPECT_EQ(p.st.applied.comm_open_spec, DEFAULT_SPEC);
  EXPECT_EQ(p.st.applied.baud_rate, "300");
  ASSERT_EQ(sim.peer.opens().size(), opens + 1);
  EXPECT_EQ(sim.peer.opens().back().speed, 300);
  EXPECT_TRUE(sim.line.is_open());
  EXPECT_TRUE(sim.shows("still here"));
}

TEST_F(Calls, AStripCodeWithoutACharacterGoesToTheReviseMenu) {
  make_directory({{3, entry_with("1200", 'N', '8', '1', "013/010/-01/000/" + std::string(10, '/'), 2)}});
  sim.keys.key(keycode::ALT_D);
  sim.keys.type("3\r");
  sim.keys.type("X\r", later(1000));
  sim.keys.type("X\r", later(2000));
  sim.run_terminal();
  EXPECT_EQ(sim::frame_row(sim, "Revise/add entry #:", 20).substr(0, 34), "*** Invalid stripping for entry #3");
  EXPECT_EQ(sent(), "");
  // The line and the switches were set up to the failing pair.
  EXPECT_EQ(sim.peer.opens().back().speed, 1200);
  EXPECT_TRUE(p.st.terminal.echo_on);
  // Unlike refused parameters, a bad pair rolls nothing back: the line stays at 1200, and the
  // count is already 2 although the second pair failed.
  EXPECT_EQ(p.st.applied.strip_count, 2);
  EXPECT_EQ(p.st.applied.strip_chars[0], "\r");
  EXPECT_EQ(p.st.applied.replace_chars[0], "\n");
}

struct ManualDial : Calls {
  void SetUp() override {
    Calls::SetUp();
    make_directory({}, "ATDT", "1-800-555,", "9,");
  }
  // M at the directory prompt, then the option key and the answers.
  void manual(const std::string& keys) { open("M\r" + keys); }
};

TEST_F(ManualDial, CurrentParametersAndANumber) {
  p.st.terminal.echo_on = true;
  p.st.dial.last_dial_name = "THE BOARD";
  // The option is a single key without Enter. The literals join to 15551234: the 1 picks the
  // current parameters, the rest is the number.
  manual("1" "5551234\r");
  EXPECT_EQ(sim.row(7), "Current Comm Parameters are: " + DEFAULT_SPEC);
  EXPECT_EQ(sim.row(8), "");
  EXPECT_EQ(sim.row(9), "Options: 1) Use Current  2) Use Default  3) Change (1/2/3 cr=Current) 1");
  EXPECT_EQ(sim.row(10), "");
  EXPECT_EQ(sim.row(11), "===DIAL PHONE # w/o Dial Command: (cr=Cancel) 5551234");
  EXPECT_EQ(sim.screen.cursor_row(), 12);
  EXPECT_EQ(sim.screen.cursor_column(), 1);
  EXPECT_EQ(sim.row(25), sim::HELP_ROW);
  EXPECT_EQ(sent(), "ATDT5551234\r");
  EXPECT_EQ(sim.peer.opens().back().speed, 300);
  EXPECT_EQ(p.st.dial.last_dial_number, "5551234");
  // No entry lies behind a manual dial, so the previous call's name is emptied rather than left
  // beside the new number.
  EXPECT_EQ(p.st.dial.last_dial_name, "");
  EXPECT_EQ(p.st.dial.call_start_time, "00:16:40");
  EXPECT_FALSE(p.st.terminal.echo_on);  // every manual dial starts with the default switches
  EXPECT_FALSE(sim.shows(sim::PROCEED));
}

TEST_F(ManualDial, PrefixesAndOtherKeys) {
  struct Case {
    const char* keys;
    const char* sent;
    int beeps;  // besides the directory's own
  };
  // Enter at the options counts as 1. The literal after the escape character must stay split, or
  // the 1 would be read as another hex digit. The x and the escape are refused with a beep each.
  for (const Case& c : {Case{"\r" "-5551234\r", "ATDT9,5551234\r", 0}, Case{"\r" "+5551234\r", "ATDT1-800-555,5551234\r", 0},
                        Case{"x\x1b" "1" "555-1234\r", "ATDT555-1234\r", 2}}) {
    SCOPED_TRACE(c.keys);
    sim::TerminalSim s;
    sim::make_directory(s, {}, "ATDT", "1-800-555,", "9,");
    s.keys.key(keycode::ALT_D);
    s.keys.type("M\r");
    s.keys.key(keycode::UP);  // an arrow key is refused too
    s.keys.type(c.keys);
    s.run_terminal();
    EXPECT_EQ(s.peer.sent(), c.sent);
    // One beep for opening the directory, one for the arrow key, then the case's own: 1 + 1 + 2 =
    // 4 in the last case.
    EXPECT_EQ(s.beeps(), 1 + 1 + c.beeps);
  }
}

TEST_F(ManualDial, DefaultParametersReopenTheLine) {
  p.st.applied.comm_open_spec = "COM1:1200,N,8,1,CS,DS";
  // The line is reopened at 1200 first; otherwise the 300 expected below would hold even if option
  // 2 did nothing.
  sim.line.close();
  sim.line.open(p.st.applied.comm_open_spec);
  manual("2" "5551234\r");
  EXPECT_EQ(p.st.applied.comm_open_spec, DEFAULT_SPEC);
  EXPECT_EQ(sim.peer.opens().back().speed, 300);
  EXPECT_EQ(sent(), "ATDT5551234\r");
}

TEST_F(ManualDial, ChangedParametersComeFromTheMenuWhichReturnsHere) {
  p.st.terminal.echo_on = true;
  // 3 opens the parameters menu, 4 picks 1200,N,8,1 there, and the remaining keys answer the
  // number prompt.
  manual("3" "4" "5551234\r");
  EXPECT_EQ(p.st.applied.comm_open_spec, "COM1:1200,N,8,1,CS,DS");
  EXPECT_EQ(sim.peer.opens().back().speed, 1200);
  EXPECT_EQ(sent(), "ATDT5551234\r");
  EXPECT_FALSE(p.st.setup.comm_menu_from_dialing);
  EXPECT_FALSE(p.st.terminal.echo_on);
  // showed looks back over the run, since the menu has left the screen by now; shows asks about
  // the final screen.
  EXPECT_TRUE(sim.showed("===COMMUNICATIONS PARAMETERS==="));
  EXPECT_TRUE(sim.shows("===DIAL PHONE # w/o Dial Command: (cr=Cancel) 5551234"));
  EXPECT_FALSE(sim.shows(sim::PROCEED));
}

TEST_F(ManualDial, EnterCancelsAndAltQStillRedialsTheLastNumber) {
  p.st.dial.last_dial_number = "5550000";
  p.st.dial.call_start_time = "09:00:00";
  p.st.dial.dial_command = "ATDT";
  sim.keys.key(keycode::ALT_D);
  sim.keys.type("M\r" "\r" "\r");
  sim.keys.key(keycode::ALT_Q, later(1000));
  sim.keys.type(" ", later(5000));
  sim.run_terminal();
  EXPECT_TRUE(sim.showed("===DIAL PHONE # w/o Dial Command: (cr=Cancel) (cancelled)"));
  EXPECT_TRUE(sim.showed(sim::PROCEED));
  EXPECT_EQ(p.st.dial.last_dial_number, "5550000");
  EXPECT_EQ(p.st.dial.call_start_time, "09:00:00");
  // The only dial is the redial's.
  EXPECT_EQ(sim.peer.sends().front(), "ATDT5550000\r");
}

TEST_F(ManualDial, DefaultsTheLineRefusesDialNothing) {
  // Only the stored defaults are replaced. The parameters in use are still DEFAULT_SPEC, and the
  // line returns to them after the refusal.
  p.st.applied.default_comm_spec = "COM1:999,E,7,1,CS,DS";
  sim.peer.refuse_specs([](const OpenSpec& s) { return s.speed == 999; });
  manual("2" "5551234\r");
  EXPECT_TRUE(sim.shows("*** Invalid communications parameters."));
  EXPECT_TRUE(sim.shows("(cancelled)"));
  // The number typed after the option is neither dialled nor passed on to the remote as terminal
  // input.
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(p.st.applied.comm_open_spec, DEFAULT_SPEC);
  EXPECT_TRUE(sim.line.is_open());
  EXPECT_EQ(sim.peer.opens().back().speed, 300);
  EXPECT_EQ(p.st.dial.last_dial_number, "");
}

}  // namespace
}  // namespace vox
