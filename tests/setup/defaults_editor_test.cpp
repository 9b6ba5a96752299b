/*
 * Drives the Alt-F settings editor with scripted keys, then checks the screen, the settings table,
 * the values in effect, the simulated line and the voxline.def file. A fixture case usually
 * scripts a whole session with edit(), plays it with run_terminal() and compares the result with
 * state saved beforehand. The questions are answered at later virtual times, so each is on screen
 * before its key arrives and can be found among the recorded frames. The two disk cases run the
 * whole program on their own Sim, because they need the files of a first run.
 */
#include <gtest/gtest.h>

#include <initializer_list>

#include "core/constants.h"
#include "core/settings.h"
#include "setup/setup_commands.h"
#include "sim/shown_texts.h"
#include "sim/sim_platform.h"
#include "sim/terminal_fixture.h"

namespace vox {
namespace {

using sim::Sim;

// edit() adds the Enter, so the editor receives ESC and then Enter, which ends the round before
// the remaining settings are asked.
const std::string ESC_ANSWER = "\x1b";

struct DefaultsEditor : sim::TerminalFixture {
  // Alt-F, then each answer with Enter, then the keys of the two questions, each a second
  // after the one before so that the screen is seen waiting for it.
  void edit(const std::vector<std::string>& answers, const std::string& questions) {
    sim.keys.key(keycode::ALT_F);
    // These keys carry no time and are due at once; only the questions need a pause.
    for (const std::string& a : answers) sim.keys.type(a + "\r");
    for (char q : questions) sim.keys.type(std::string(1, q), later());
  }
  // A braced list of answers picks this overload, which copies it into a vector for the other one.
  void edit(std::initializer_list<std::string> answers, const std::string& questions) {
    edit(std::vector<std::string>(answers), questions);
  }
  // The clock stands still while keys are scripted, so the growing t_ spaces them: the first three
  // calls give now + 1000, + 2000 and + 3000 ms.
  int64_t later() { return sim.clock.now_ms() + (t_ += 1000); }
  // An empty answer is a bare Enter, which leaves its setting unchanged, so enters(4) steps over
  // four settings and the next answer belongs to the fifth.
  static std::vector<std::string> enters(int n) { return std::vector<std::string>(n, ""); }
  int64_t t_ = 0;
  // Text at a row from a column, trailing blanks trimmed.
  std::string at(int row, int col) const {
    // Columns count from 1, so column 32 is index 31. A row too short to reach it gives "" where
    // substr could throw.
    std::string s = sim.row(row);
    return col - 1 < static_cast<int>(s.size()) ? s.substr(col - 1) : "";
  }
  bool frames_show(const std::string& text) const { return sim.showed(text); }
};

TEST_F(DefaultsEditor, ShowsTheTwentyNineSettingsInTwoColumns) {
  p.settings.value(setting::MODEM_INIT) = "ATZ\r";  // a stored CR must not move the display
  apply_settings(p);
  // No answers follow, so run_terminal() returns with the editor still waiting at the first
  // setting and the untouched display can be checked.
  sim.keys.key(keycode::ALT_F);
  sim.run_terminal();
  EXPECT_EQ(sim.row(1), "===SET NEW DEFAULTS===");
  EXPECT_EQ(sim.screen.row_text(3).substr(0, 79), " Present program defaults:" + std::string(53, ' '));
  EXPECT_EQ(sim.screen.cell(3, 79).bg, 7);  // reverse video across 79 columns
  EXPECT_EQ(sim.screen.cell(3, 80).bg, 0);
  // Settings 1 to 15 fill rows 5 to 19 on the left; 16 to 29 fill rows 5 to 18 from column 32.
  EXPECT_EQ(sim.row(5).substr(0, 31), "Baud rate       300            ");
  EXPECT_EQ(at(5, 32), "Screendump file B:SCRNDUMP.VXL");
  EXPECT_EQ(sim.row(17).substr(0, 31), "Pacing p=       ''             ");
  EXPECT_EQ(at(17, 32), "Modem init.     ATZM");
  // Labels take 16 columns, so this value starts at 48: A, T and Z stand at 48 to 50 and the CR,
  // which is Ctrl-M, at 51.
  EXPECT_EQ(sim.screen.cell(17, 51).fg, 15);  // the CR shows as a highlighted M
  EXPECT_EQ(sim.screen.cell(17, 50).fg, 7);
  EXPECT_EQ(sim.row(18).substr(0, 31), "Logged drive    B:             ");
  EXPECT_EQ(at(18, 32), "C/R subst.      }");
  EXPECT_EQ(sim.row(19), "Margin width    70");
  EXPECT_EQ(at(13, 32), "Print init.     ''");
  EXPECT_EQ(sim.row(20), "");
  EXPECT_EQ(sim.screen.row_text(21).substr(0, 79),
            " Enter \x11\xC4\xD9 to leave unchanged - <space>\x11\xC4\xD9 for 'null' value - <ESC>\x11\xC4\xD9 to quit ");
  EXPECT_EQ(sim.screen.cell(21, 1).bg, 7);
  EXPECT_EQ(sim.row(22), "*** Enter new values");
  EXPECT_EQ(sim.screen.cursor_row(), 5);
  // The value starts at column 17, so "300" ends at 19, the blank is 20 and the answer begins at
  // 21.
  EXPECT_EQ(sim.screen.cursor_column(), 1 + 17 + 3);  // one blank after "300"
  EXPECT_TRUE(sim.screen.cursor_visible());
  EXPECT_EQ(sim.beeps(), 1);
}

TEST_F(DefaultsEditor, EnterOnEverySettingStillAppliesAndReopensTheLine) {
  // These values differ from the defaults, so their reset below proves that the table was applied
  // again although no setting changed.
  p.st.terminal.echo_on = p.st.terminal.messages_on = true;
  p.st.applied.strip_count = 1;
  p.st.applied.pacing_option = "=P9";
  const SettingsTable before = p.settings;
  // The log may already hold earlier opens, so only the difference counts.
  const std::size_t opens = sim.peer.opens().size();
  edit(enters(29), "yn");
  sim.run_terminal();
  for (int i = 1; i <= SETTING_COUNT; ++i) EXPECT_EQ(p.settings.value(i), before.at(i).value) << i;
  EXPECT_EQ(sim.peer.opens().size(), opens + 1);
  EXPECT_EQ(sim.peer.closes(), 1);
  EXPECT_TRUE(sim.line.is_open());
  EXPECT_FALSE(p.st.terminal.echo_on);
  EXPECT_FALSE(p.st.terminal.messages_on);
  EXPECT_EQ(p.st.applied.strip_count, 0);
  EXPECT_EQ(p.st.applied.pacing_option, "");
  EXPECT_FALSE(sim.dir.exists("voxline.def"));  // not made permanent
  // The final screen no longer holds the questions, so they are looked for in what was shown on
  // the way.
  EXPECT_TRUE(frames_show("*** New values ok (y/n)?  "));
  EXPECT_TRUE(frames_show("*** Make these changes permanent (y/n)?  "));
  EXPECT_EQ(sim.row(21), sim::PROCEED);
  EXPECT_EQ(sim.row(22), "");
  EXPECT_EQ(sim.row(25), sim::HELP_ROW);
}

TEST_F(DefaultsEditor, EscOnSettingThreeKeepsTheFirstTwoAnswers) {
  // Setting 3 is data bits: ESC there leaves it at 7, and the two earlier answers still go on to
  // the questions.
  edit({"1200", "N", ESC_ANSWER}, "yn");
  sim.run_terminal();
  EXPECT_EQ(p.settings.value(setting::BAUD_RATE), "1200");
  EXPECT_EQ(p.settings.value(setting::PARITY), "N");
  EXPECT_EQ(p.settings.value(setting::DATA_BITS), "7");
  EXPECT_EQ(p.st.applied.comm_open_spec, "COM1:1200,N,7,1,CS,DS");
  EXPECT_EQ(sim.peer.opens().back().speed, 1200);
  EXPECT_TRUE(frames_show("*** New values ok (y/n)?  "));
  // The echoed ESC was wiped before the question.
  for (const std::string& f : sim.waiter.frames) EXPECT_EQ(f.find('\x1b'), std::string::npos);
  EXPECT_EQ(sim.row(5).substr(0, 20), "Baud rate       1200");  // the display shows the values in effect
}

TEST_F(DefaultsEditor, NoDiscardsEveryAnswer) {
  p.st.terminal.echo_on = true;
  const SettingsTable before = p.settings;
  const std::size_t opens = sim.peer.opens().size();
  std::vector<std::string> answers = enters(29);
  // An index is the setting's number less one: 0 is the baud rate, 4 echo and 12 pacing, while 20
  // gets the blank that asks for a null value.
  answers[0] = "1200";
  answers[4] = "Y";
  answers[12] = "5";
  answers[20] = " ";
  // After "n" to the first question the second is not asked, so one key is enough.
  edit(answers, "n");
  sim.run_terminal();
  for (int i = 1; i <= SETTING_COUNT; ++i) EXPECT_EQ(p.settings.value(i), before.at(i).value) << i;
  EXPECT_EQ(sim.peer.opens().size(), opens);
  EXPECT_EQ(sim.peer.closes(), 0);
  // Applying the table would have switched echo off, so this shows that nothing was applied.
  EXPECT_TRUE(p.st.terminal.echo_on);
  // Each answer was typed one blank after the shown value, or after the '' of an empty one.
  EXPECT_EQ(sim.row(5).substr(0, 24), "Baud rate       300 1200");
  EXPECT_EQ(sim.row(17).substr(0, 20), "Pacing p=       '' 5");
  EXPECT_EQ(sim.row(21), "(Default Routine Cancelled)");
  EXPECT_EQ(sim.row(22), sim::PROCEED);
}

TEST_F(DefaultsEditor, OneBlankGivesTheNullValue) {
  p.settings.value(setting::PRINT_INIT) = "\x1b@";
  // Twenty-three Enters lead to setting 24, the ninth of the right column, hence row 13 below.
  std::vector<std::string> answers = enters(23);
  answers.push_back(" ");
  answers.push_back(ESC_ANSWER);
  edit(answers, "yn");
  sim.run_terminal();
  EXPECT_EQ(p.settings.value(setting::PRINT_INIT), "");
  EXPECT_EQ(p.st.applied.print_init, "");
  EXPECT_EQ(at(13, 32), "Print init.     ''");
}

TEST_F(DefaultsEditor, TheCrSubstituteIsStoredAsCr) {
  std::vector<std::string> answers = enters(27);
  // Answer 28 is the modem init string, and "}" is the C/R substitute that the display shows for
  // setting 29.
  answers.push_back("ATZ}");
  // The first two keys, ESC and Enter, finish setting 29; only then do y and n answer the two
  // questions.
  edit(answers, "\x1b\ryn");
  sim.run_terminal();
  EXPECT_EQ(p.settings.value(setting::MODEM_INIT), "ATZ\r");
  EXPECT_EQ(p.st.applied.modem_init, "ATZ\r");
  EXPECT_EQ(at(17, 32), "Modem init.     ATZM");
  EXPECT_EQ(sim.row(18).substr(0, 18), "Logged drive    B:");
}

TEST_F(DefaultsEditor, AnswersStopAtFourAndSixteenCharacters) {
  std::vector<std::string> answers = enters(14);
  answers.push_back("123456");                // margin width: left column
  answers.push_back("ABCDEFGHIJKLMNOPQRST");  // screendump file: right column
  answers.push_back(ESC_ANSWER);
  edit(answers, "yn");
  sim.run_terminal();
  EXPECT_EQ(p.settings.value(setting::MARGIN_WIDTH), "1234");
  EXPECT_EQ(p.st.applied.margin_width, 1234);
  EXPECT_EQ(p.settings.value(setting::SCREENDUMP_FILE), "ABCDEFGHIJKLMNOP");
  // One beep comes with the opening of the editor, two with the surplus 5 and 6, and four with Q
  // to T.
  EXPECT_EQ(sim.beeps(), 1 + 2 + 4);
}

TEST_F(DefaultsEditor, PermanentChangesAreWrittenAndApplied) {
  std::vector<std::string> answers = enters(4);
  answers.push_back("y");
  answers.push_back(ESC_ANSWER);
  edit(answers, "yy");
  sim.run_terminal();
  EXPECT_EQ(p.settings.value(setting::ECHO), "Y");
  EXPECT_TRUE(p.st.applied.default_echo);
  EXPECT_TRUE(p.st.terminal.echo_on);
  // Written as typed; applying it reads the same.
  EXPECT_NE(sim.dir.read("voxline.def").find("\"Echo\",\"y\"\r\n"), std::string::npos);
  SettingsTable reread;
  // Stops the case if the file does not parse, since reread would prove nothing then.
  ASSERT_EQ(parse_defaults_file(sim.dir.read("voxline.def"), reread), DefaultsParse::Ok);
  EXPECT_EQ(reread.value(setting::STOP_BITS), "1");
}

TEST_F(DefaultsEditor, RefusedParityIsReportedAndOfferedAgain) {
  const std::size_t opens = sim.peer.opens().size();
  // Parity X made permanent; then corrected to E, applied only.
  edit({"", "X", ESC_ANSWER}, "yy");
  // In the second round Enter keeps the baud rate, E replaces X and ESC ends the round at data
  // bits. The later time puts these keys behind both answers of the first round.
  sim.keys.type("\rE\r\x1b\r", later());
  sim.keys.type("y", later());
  // Declining here keeps the correction out of the file, so afterwards the file says X and the
  // table E.
  sim.keys.type("n", later());
  sim.run_terminal();
  EXPECT_TRUE(frames_show("\n*** Enter new values" + std::string(10, ' ') + "*** Invalid communications parameters. Try again."));
  EXPECT_TRUE(frames_show("Parity          X"));
  EXPECT_GE(sim.beeps(), 2);
  EXPECT_NE(sim.dir.read("voxline.def").find("\"Parity\",\"X\""), std::string::npos);  // stays until corrected
  EXPECT_EQ(p.settings.value(setting::PARITY), "E");
  EXPECT_EQ(sim.peer.opens().size(), opens + 1);  // the refused spec never reached the device
  EXPECT_EQ(sim.peer.opens().back().parity, 'E');
  EXPECT_TRUE(sim.line.is_open());
  EXPECT_EQ(sim.row(21), sim::PROCEED);
  EXPECT_EQ(sim.row(22), "");
  // The terminal works on the reopened line.
  sim.keys.type("hi");
  sim.run_terminal();
  EXPECT_EQ(sim.peer.sent(), "hi");
}

TEST_F(DefaultsEditor, LeavingWithARefusedValueKeepsThePreviousLine) {
  edit({"", "X", ESC_ANSWER}, "yn");
  sim.keys.type("\x1b\r", later());  // offered again: the user gives up
  sim.keys.type("n", later());
  sim.run_terminal();
  // The first round's "y" put X in the table, and the "n" of the second drops only that round's
  // answers. The table therefore keeps X while the applied spec and the open line stay at E.
  EXPECT_EQ(p.settings.value(setting::PARITY), "X");
  EXPECT_TRUE(sim.line.is_open());
  EXPECT_EQ(p.st.applied.comm_open_spec, "COM1:300,E,7,1,CS,DS");
  EXPECT_EQ(sim.peer.opens().back().parity, 'E');
  EXPECT_EQ(sim.row(21), "(Default Routine Cancelled)");
  EXPECT_EQ(sim.row(22), "*** Previous communications parameters still in effect.");
  EXPECT_EQ(sim.row(23), sim::PROCEED);
  sim.keys.type("ok");
  EXPECT_EQ(sim.run_terminal(), std::nullopt);  // the terminal goes on
  EXPECT_EQ(sim.peer.sent(), "ok");
}

TEST(DefaultsEditorDisk, WriteProtectedDiskRestartsFromTheKeyFile) {
  Sim sim;
  sim.run();  // a first run writes the state files
  const std::string before = sim.dir.read("voxline.def");
  // Set after the first run, so that run can still write the file whose contents are compared
  // below.
  sim.files.inject_failure(ERR_WRITE_PROTECTED);
  sim.keys.key(keycode::ALT_F);
  sim.keys.type("\r\r\r\r" "y\r" "\x1b\r" "yy");
  sim.keys.type("k", sim.clock.now_ms() + 1000);  // the key that resumes
  sim.run();
  // The message follows " ...wait" on its row.
  EXPECT_TRUE(sim.showed("(y/n)?y ...wait*** Can't read/write file in the\n default drive."));
  EXPECT_TRUE(sim.showed("Correct and hit any key to resume.."));
  EXPECT_EQ(sim.dir.read("voxline.def"), before);
  // Start-up went on from the key file: the line reopened and the terminal is back.
  EXPECT_EQ(sim.row(1), sim::PROCEED);
  EXPECT_FALSE(sim.shows("===SET NEW DEFAULTS==="));
}

TEST(DefaultsEditorDisk, FullDiskLeavesTheOldFileAndTheTerminalGoesOn) {
  Sim sim;
  sim.run();
  const std::string before = sim.dir.read("voxline.def");
  sim.files.inject_failure(ERR_DISK_FULL);
  sim.keys.key(keycode::ALT_F);
  sim.keys.type("\r\r\r\r" "y\r" "\x1b\r" "yy");
  sim.keys.type("typed");
  sim.run();
  EXPECT_TRUE(sim.shows("===DISK IS FULL==="));
  EXPECT_EQ(sim.dir.read("voxline.def"), before);
  // Only the last five bytes are compared, because the program may have sent others before them.
  EXPECT_EQ(sim.peer.sent().substr(sim.peer.sent().size() - 5), "typed");
}

}  // namespace
}  // namespace vox
