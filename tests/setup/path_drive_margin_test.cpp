/*
 * Checks the commands that change the directory (Alt-G), the logged drive (Alt-L) and the right
 * margin (Alt-W), and get_dir() beneath them. The fixture adds a Telecom directory and homes the
 * cursor, and command() plays one key with its typed answer until the terminal has used them up.
 * Cases then read fixed screen rows, beep counts and the applied state. Drive and margin changes
 * hold for the session only, so the settings table must stay as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/constants.h"
#include "core/settings.h"
#include "setup/setup_commands.h"
#include "sim/shown_texts.h"
#include "sim/sim_platform.h"
#include "sim/terminal_fixture.h"

namespace vox {
namespace {

using sim::Sim;


struct DirectoryCommands : sim::TerminalFixture {
  void SetUp() override {
    sim::TerminalFixture::SetUp();
    std::filesystem::create_directory(sim.dir.file("Telecom"));
    // The cases check absolute rows, so the command's output has to start at the top.
    sim.screen.locate(1, 1);
  }
  void command(int code, const std::string& keys) {
    sim.keys.key(code);
    sim.keys.type(keys);
    sim.run_terminal();
  }
  std::string dir_of(char drive) {
    // The marker tells a call that wrote nothing from the empty string that stands for the root.
    std::string d = "unset";
    EXPECT_EQ(sim.files.getdir(drive, d), DosFiles::RC_OK);
    return d;
  }
};

TEST_F(DirectoryCommands, InTheRootOfBEnterAloneCancels) {
  command(keycode::ALT_G, "\r");
  EXPECT_EQ(sim.row(1), "=== SPECIFY DIRECTORY ===");
  EXPECT_EQ(sim.row(2), "");
  EXPECT_EQ(sim.row(3), "Current Directory is: [B:]\\");
  EXPECT_EQ(sim.row(4), "New  Directory  Name:");
  EXPECT_EQ(sim.row(5), "===CANCELLED===");
  EXPECT_FALSE(sim.shows("Proceed"));
  EXPECT_EQ(sim.beeps(), 2);
  EXPECT_EQ(p.st.setup.working_directory, "\\");
}

TEST_F(DirectoryCommands, ANameWithoutTheBackslashIsAskedForAgain) {
  // The first answer is refused and the question repeated; the second Enter, alone, cancels.
  command(keycode::ALT_G, "TELECOM\r\r");
  EXPECT_EQ(sim.row(4), "New  Directory  Name:TELECOM");
  EXPECT_EQ(sim.row(5), "Directory Name must begin with \\");
  EXPECT_EQ(sim.row(6), "New  Directory  Name:");
  EXPECT_EQ(sim.row(7), "===CANCELLED===");
  EXPECT_EQ(dir_of('B'), "");
}

TEST_F(DirectoryCommands, ChangesOnlyTheLoggedDrivesDirectory) {
  command(keycode::ALT_G, "\\telecom\r");
  EXPECT_EQ(sim.row(5), "");
  EXPECT_EQ(sim.row(6), "Current Directory is: [B:]\\telecom");  // and the NUL as a blank
  // "Current Directory is: " takes 22 columns, "[B:]" 4 and "\telecom" 8, so the NUL falls on
  // column 35.
  EXPECT_EQ(sim.screen.char_at(6, 35), ' ');
  // The path is kept as typed. The NUL is added as a char, because a string built from a literal
  // would end before it.
  EXPECT_EQ(p.st.setup.working_directory, std::string("B:\\telecom") + '\0');
  EXPECT_EQ(dir_of('B'), "Telecom");
  EXPECT_EQ(dir_of('C'), "");  // each drive has its own
  EXPECT_EQ(sim.beeps(), 1);
  // The next Alt-G starts from the new directory, spelt as on disk.
  sim.screen.clear();
  command(keycode::ALT_G, "\r");
  EXPECT_EQ(sim.row(3), "Current Directory is: [B:]\\Telecom");
}

TEST_F(DirectoryCommands, AMissingDirectoryBeepsTwiceAndCancels) {
  command(keycode::ALT_G, "\\NOPE\r");
  EXPECT_EQ(sim.row(5), "PATH/DIRECTORY NOT FOUND");
  EXPECT_EQ(sim.row(6), "===CANCELLED===");
  EXPECT_EQ(sim.beeps(), 3);
  EXPECT_EQ(dir_of('B'), "");
}

TEST_F(DirectoryCommands, AnUnmappedDriveReportsCodeFifteenAndStillPrompts) {
  p.st.applied.logged_drive = "Q:";
  // The failed GETDIR does not end the command; CHDIR then fails on the same drive with the same
  // code, and that cancels.
  command(keycode::ALT_G, "\\TELECOM\r");
  EXPECT_EQ(sim.row(2), "Return Code from GETDIR =  15");
  EXPECT_EQ(sim.row(3), "New  Directory  Name:\\TELECOM");
  EXPECT_EQ(sim.row(4), "Invalid Return Code from CHDIR =  15");
  EXPECT_EQ(sim.row(5), "===CANCELLED===");
  EXPECT_EQ(sim.beeps(), 2);
  EXPECT_EQ(p.st.setup.working_directory, "");
}

TEST_F(DirectoryCommands, GetDirCountsDrivesAsTheDiskSystemDoes) {
  // Gives C a directory other than the root, so its answers differ from those for B.
  ASSERT_EQ(sim.files.chdir("C:\\TELECOM"), DosFiles::RC_OK);
  struct Case {
    std::string drive;
    int rc;
    std::string dir;
  };
  // Drives count from A as 1 in either case, and "@", the character before A, therefore counts as
  // 0.
  for (const Case& c : std::vector<Case>{{"B:", 0, ""}, {"c", 0, "Telecom"}, {"C", 0, "Telecom"},
                                          {"@", 0, "Telecom"},  // drive 0: the current drive
                                          {"1:", 15, ""}, {":", 15, ""}, {"", 15, ""}}) {
    SCOPED_TRACE(c.drive);
    // Filled afresh for each case, so a failed call can be seen to leave it untouched.
    std::string buffer = std::string(64, ' ') + '\0';
    EXPECT_EQ(get_dir(p, buffer, c.drive), c.rc);
    // The directory ends at the first NUL; what follows it in the buffer does not count.
    if (c.rc == 0) EXPECT_EQ(buffer.substr(0, buffer.find('\0')), c.dir);
    else EXPECT_EQ(buffer, std::string(64, ' ') + '\0');
  }
  std::string short_buffer(63, ' ');
  // B is a valid drive, so the 63 comes from the short buffer, which is left unwritten.
  EXPECT_EQ(get_dir(p, short_buffer, "B"), 63);
  EXPECT_EQ(short_buffer, std::string(63, ' '));
}

TEST_F(DirectoryCommands, LoggedDriveTakesTheFirstCharacterAsTyped) {
  struct Case {
    std::string typed;
    std::string drive;
  };
  for (const Case& c : std::vector<Case>{{"a:", "a:"}, {"1", "1:"}, {"", "B:"}, {"cde", "c:"}}) {
    SCOPED_TRACE(c.typed);
    // Each round changes the drive, so it is put back for the next.
    p.st.applied.logged_drive = "B:";
    sim.screen.clear();
    command(keycode::ALT_L, c.typed + "\r");
    EXPECT_EQ(p.st.applied.logged_drive, c.drive);
    EXPECT_EQ(sim.row(3), "Current default for file specs: B:");
    EXPECT_EQ(sim.row(5), sim::PROCEED);
  }
  // The screen is now that of the last case: of "cde" the field took two characters, and the first
  // became the drive.
  EXPECT_EQ(sim.row(2), "===SPECIFY LOGGED DRIVE===");
  EXPECT_EQ(sim.row(4), "New default: cd");
  EXPECT_EQ(p.settings.value(setting::LOGGED_DRIVE), "B:");  // not a new default
}

TEST_F(DirectoryCommands, WidthAlarmTakesTheRoundedNumber) {
  struct Case {
    std::string typed;
    int width;
  };
  // 9.6 rounds up to 10, x counts as 0, Enter alone keeps 70, and 1234 becomes 123 because the
  // field takes three characters.
  for (const Case& c : std::vector<Case>{{"0", 0}, {"x", 0}, {"9.6", 10}, {"", 70}, {"1234", 123}}) {
    SCOPED_TRACE(c.typed);
    p.st.applied.margin_width = 70;
    sim.screen.clear();
    command(keycode::ALT_W, c.typed + "\r");
    EXPECT_EQ(p.st.applied.margin_width, c.width);
    EXPECT_EQ(sim.row(1), "===SPECIFY WIDTH ALARM===");
    EXPECT_EQ(sim.row(2), "Current setting for right margin: 70");
    EXPECT_EQ(sim.row(4), sim::PROCEED);
  }
  EXPECT_EQ(sim.row(3), "New setting: 123");
  EXPECT_EQ(p.settings.value(setting::MARGIN_WIDTH), "70");
}

TEST_F(DirectoryCommands, TheNewMarginSoundsWhileTyping) {
  command(keycode::ALT_W, "10\r");
  // Counted after the command, so that its own beeps stay out of the difference.
  const int before = sim.beeps();
  sim.keys.type("abcdefghijkl");  // the 10th, 11th and 12th characters beep
  sim.run_terminal();
  EXPECT_EQ(sim.beeps() - before, 3);
  command(keycode::ALT_W, "0\r");
  const int quiet = sim.beeps();
  // The CR starts a new line, and 30 characters run far past the old margin of 10, so silence
  // shows that 0 turns the alarm off.
  sim.keys.type("\r" + std::string(30, 'z'));
  sim.run_terminal();
  EXPECT_EQ(sim.beeps(), quiet);
}

}  // namespace
}  // namespace vox
