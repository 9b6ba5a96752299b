/*
 * Runs the whole program from its start on a simulated machine and checks the screen, the files
 * and the bytes sent. Each test first prepares the directory, the line or the keys, then calls
 * run(), since the start reads them during that call. The result of run() tells how it ended:
 * nullopt while the terminal still waits for input, otherwise the exit code.
 */
#include "session/startup.h"

#include <gtest/gtest.h>

#include "core/constants.h"
#include "core/settings.h"
#include "platform/files/temp_tree.h"
#include "sim/shown_texts.h"
#include "sim/sim_platform.h"
#include "sim/written_files.h"

namespace vox {
namespace {

using sim::Sim;

TEST(Startup, FirstRunBuildsDefaultsSilentlyAndOpensTheLine) {
  Sim sim;
  EXPECT_EQ(sim.run(), std::nullopt);  // waiting in the terminal
  EXPECT_FALSE(sim.shows("Re-initializing"));
  EXPECT_EQ(sim.dir.read("voxline.def"), sim::BUILTIN_DEFAULTS_FILE);
  ASSERT_EQ(sim.peer.opens().size(), 1u);
  EXPECT_EQ(sim.peer.opens()[0].speed, 300);
  EXPECT_EQ(sim.peer.opens()[0].parity, 'E');
  EXPECT_EQ(sim.peer.sent(), "\r");  // empty modem init: a CR alone
  EXPECT_EQ(sim.row(1).substr(0, 14), sim::PROCEED);
  // Counted from 0, so this is column 39 onward, just right of the 38 columns that get blanked.
  EXPECT_EQ(sim.row(1).substr(38), "     MAKE SURE THAT YOUR MODEM IS ON");
  EXPECT_TRUE(sim.shows("     =====    VOXLINE III    ====="));
  EXPECT_TRUE(sim.shows("   <Ctrl-Home>:    For Split - Screen"));
  EXPECT_EQ(sim.row(25), sim::HELP_ROW);
  // The left half is blanked, the box on the right stays.
  EXPECT_EQ(sim.screen.row_text(12).substr(0, 38), std::string(38, ' '));
  // Two opposite corners, row 3 column 39 and row 23 column 78, show that blanking the left half
  // did not cut into the box.
  EXPECT_EQ(sim.screen.char_at(3, 39), 213);
  EXPECT_EQ(sim.screen.char_at(23, 78), 190);
  EXPECT_EQ(sim.screen.cursor_row(), 2);
  EXPECT_TRUE(sim.screen.cursor_visible());
}

// A save killed part way left its temporaries: the next start removes them, and only them.
TEST(Startup, LeftoversOfAKilledSaveGoAndTheUsersDotfilesStay) {
  Sim sim;
  const std::string dead = std::to_string(test::ended_pid());
  // The parentheses make a std::string first; state and ".tmp" are both plain character pointers
  // and cannot be added.
  for (const char* state : {".voxline.def", ".voxline.key", ".voxline.dir"})
    sim.dir.write(state + (".tmp" + dead + "-1"), "half");
  sim.dir.write(".voxline.def.orig", "mine");
  sim.dir.write(".voxlinerc", "mine");
  // Same ending and process number as the leftovers, but another base name, so the ending alone
  // must not be enough to delete a file.
  sim.dir.write(".notes.txt.tmp" + dead + "-1", "mine");
  sim.run();
  // The start itself makes voxline.def and voxline.key; the other three names are the user's.
  EXPECT_EQ(sim.dir.names(), (std::vector<std::string>{".notes.txt.tmp" + dead + "-1", ".voxline.def.orig",
                                                        ".voxlinerc", "voxline.def", "voxline.key"}));
  EXPECT_EQ(sim.dir.read(".voxlinerc"), "mine");
}

TEST(Startup, ModemInitStringIsSentWithCr) {
  Sim sim;
  SettingsTable t = builtin_settings();
  t.value(setting::MODEM_INIT) = "ATZ";
  sim.dir.write("voxline.def", defaults_file_text(t));
  sim.run();
  EXPECT_EQ(sim.peer.sent(), "ATZ\r");
}

TEST(Startup, DamagedDefaultsAreReinitialisedWithMessage) {
  Sim sim;
  const std::string& good = sim::BUILTIN_DEFAULTS_FILE;
  // Only the first 200 bytes are kept, so the file breaks off part way.
  sim.dir.write("voxline.def", good.substr(0, 200));
  sim.run();
  // Held on the screen for a moment before the title's left half is blanked.
  EXPECT_TRUE(sim.showed("*** Re-initializing Default File ***"));
  // showed() also finds text that has since gone, shows() only what is on the screen at the end.
  EXPECT_FALSE(sim.shows("*** Re-initializing Default File ***"));
  EXPECT_EQ(sim.dir.read("voxline.def"), good);
  EXPECT_GE(sim.beeps(), 1);
}

TEST(Startup, RefusedParametersFallBackToBuiltIn) {
  Sim sim;
  SettingsTable t = builtin_settings();
  t.value(setting::BAUD_RATE) = "9600";
  sim.dir.write("voxline.def", defaults_file_text(t));
  // Only 9600 is refused, so the stored settings fail to open the line and the built-in 300
  // succeeds.
  sim.peer.refuse_specs([](const OpenSpec& s) { return s.speed == 9600; });
  sim.run();
  ASSERT_FALSE(sim.peer.opens().empty());
  EXPECT_EQ(sim.peer.opens().back().speed, 300);
  // The fallback also reaches the disk: the stored 9600 is replaced, not just passed over for this
  // run.
  EXPECT_EQ(sim.dir.read("voxline.def"), sim::BUILTIN_DEFAULTS_FILE);
}

// With the built-in settings refused too there is nothing left to fall back to, so the program
// ends with code 1.
TEST(Startup, LineRefusedEvenWithBuiltInStops) {
  Sim sim;
  sim.peer.fail_open(ERR_DEVICE_IO, true);
  EXPECT_EQ(sim.run(), 1);
  EXPECT_TRUE(sim.shows("*** The serial line cannot be opened."));
  EXPECT_TRUE(sim.shows("(returning to DOS)"));
}

TEST(Startup, MissingSerialPortEndsTheProgram) {
  Sim sim;
  sim.com1_exists = false;
  EXPECT_EQ(sim.run(), 1);
  EXPECT_TRUE(sim.shows("*** This program requires that you have a serial port."));
  EXPECT_TRUE(sim.shows("(returning to DOS)"));
}

TEST(Startup, ExitAnsweredLowerCaseYLeaves) {
  Sim sim;
  sim.keys.key(keycode::ALT_X);
  sim.keys.type("y");
  EXPECT_EQ(sim.run(), 0);
  EXPECT_TRUE(sim.shows("===EXIT TO DOS==="));
  EXPECT_TRUE(sim.shows("WARNING!  If you proceed you will terminate the program."));
  EXPECT_TRUE(sim.shows("(returning to DOS)"));
  // Leaving by choice gives code 0 and must also release the line.
  EXPECT_FALSE(sim.peer.is_open());
}

TEST(Startup, ExitAnsweredOtherwiseCarriesOn) {
  Sim sim;
  sim.keys.key(keycode::ALT_X);
  sim.keys.type("n");
  EXPECT_EQ(sim.run(), std::nullopt);
  EXPECT_TRUE(sim.shows("Do you want to do this (y/n)?"));
  EXPECT_TRUE(sim.shows(sim::PROCEED));
}

}  // namespace
}  // namespace vox
