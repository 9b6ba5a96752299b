// Where the state files (voxline.def, voxline.key, voxline.dir) are read and written: the
// program's own start keeps them in the current directory of the current drive, a console
// in its own state directory, whatever the drive commands do.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/constants.h"
#include "core/settings.h"
#include "core/state_files.h"
#include "dial/dial_entry.h"
#include "dial/dialing_directory.h"
#include "keys/function_keys.h"
#include "platform/base/pc_key_codes.h"
#include "platform/files/temp_tree.h"
#include "sim/sim_platform.h"

namespace vox {
namespace {

namespace fs = std::filesystem;
using sim::Sim;

enum class Mode { Classic, Console };

// A program in one mode on a temp directory that is its start directory (drives A:, B:
// and C:) and holds its state directory as cfg/voxline.
struct StateSim : Sim {
  explicit StateSim(Mode mode) {
    if (mode == Mode::Console) {
      fs::create_directories(dir.file("cfg/voxline"));
      prog.run.console = true;
      prog.run.quiet_open = true;
      prog.run.state_dir = dir.file("cfg/voxline");
    }
  }
  // Every file below the temp directory, by its path there, sorted.
  std::vector<std::string> files_here() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
      if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir.path()).string());
    std::sort(out.begin(), out.end());
    return out;
  }
  void command(int code, const std::string& keys) {
    this->keys.key(code);
    this->keys.type(keys);
    run_terminal();
  }
};

using Files = std::vector<std::string>;

// What each step leaves on the disk, from a start in an empty directory on: start-up, the
// defaults made permanent, the key file and the dialing directory opened.
TEST(StateFiles, EachFileIsWrittenWhereItsModeKeepsIt) {
  struct Case {
    Mode mode;
    Files after_start, after_save, after_keys, after_directory;
  };
  const Case cases[] = {
      {Mode::Classic, {"voxline.def", "voxline.key"}, {"voxline.def", "voxline.key"},
       {"voxline.def", "voxline.key"}, {"voxline.def", "voxline.dir", "voxline.key"}},
      {Mode::Console, {}, {"cfg/voxline/voxline.def"}, {"cfg/voxline/voxline.def", "cfg/voxline/voxline.key"},
       {"cfg/voxline/voxline.def", "cfg/voxline/voxline.dir", "cfg/voxline/voxline.key"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode == Mode::Console ? "console" : "classic");
    StateSim sim(c.mode);
    sim.run();
    EXPECT_EQ(sim.files_here(), c.after_start);
    save_defaults(sim.prog);
    EXPECT_EQ(sim.files_here(), c.after_save);
    load_function_keys(sim.prog);
    initialize_key_file(sim.prog);
    EXPECT_EQ(sim.files_here(), c.after_keys);
    ensure_directory(sim.prog);
    EXPECT_EQ(sim.files_here(), c.after_directory);
  }
}

// Each mode reads its own files and never the other mode's, which lie beside them.
TEST(StateFiles, EachFileIsReadWhereItsModeKeepsIt) {
  struct Case {
    Mode mode;
    const char *mine, *other;  // the directory of the mode's files and of the other's
  };
  const Case cases[] = {{Mode::Classic, "", "cfg/voxline/"}, {Mode::Console, "cfg/voxline/", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode == Mode::Console ? "console" : "classic");
    StateSim sim(c.mode);
    fs::create_directories(sim.dir.file("cfg/voxline"));
    auto state = [&](bool mine, const char* label) {
      const std::string where = std::string(mine ? c.mine : c.other);
      SettingsTable t = builtin_settings();
      t.value(setting::MODEM_INIT) = label;
      sim.dir.write(where + "voxline.def", defaults_file_text(t));
      std::string keys = "INITIALIII";
      keys.resize(RECORD_SIZE, ' ');
      keys += key_record(label);
      for (int k = 2; k <= 40; ++k) keys += key_record("");
      sim.dir.write(where + "voxline.key", keys);
      std::string directory = directory_header().encode() + special_record("ATDT").encode() +
                              special_record("").encode() + special_record("").encode();
      DialEntry e = blank_dial_entry();
      e.set_name(label);
      directory += e.encode();
      for (int n = 2; n <= 60; ++n) directory += blank_dial_entry().encode();
      sim.dir.write(where + "voxline.dir", directory);
    };
    state(true, "MINE");
    state(false, "OTHER");
    sim.run();
    EXPECT_EQ(sim.prog.settings.value(setting::MODEM_INIT), "MINE");
    EXPECT_EQ(sim.prog.function_keys[0], "MINE");
    EXPECT_EQ(read_directory_entry(sim.prog, 1).name, "MINE" + std::string(20, ' '));
  }
}

// Alt-L C: and Alt-G \SUB make C:\SUB the current directory of the current drive: the
// program's own start takes its state files there from then on, a console stays with its
// own; a screendump goes to the logged drive in both.
TEST(StateFiles, TheDriveCommandsMoveOnlyTheProgramsOwnStart) {
  struct Case {
    Mode mode;
    Files after;
  };
  const Case cases[] = {
      {Mode::Classic, {"SCRNDUMP.VXL", "sub/voxline.def", "voxline.def", "voxline.key"}},
      {Mode::Console, {"SCRNDUMP.VXL", "cfg/voxline/voxline.def"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode == Mode::Console ? "console" : "classic");
    StateSim sim(c.mode);
    fs::create_directories(sim.dir.file("sub"));
    sim.run();
    sim.command(keycode::ALT_L, "C\r");
    sim.command(keycode::ALT_G, "\\SUB\r");
    std::string dir;
    ASSERT_EQ(sim.files.getdir('C', dir), DosFiles::RC_OK);
    ASSERT_EQ(dir, "sub");
    save_defaults(sim.prog);
    // The screendump setting names B:, whose directory stayed the start directory.
    sim.command(keycode::ALT_S, "");
    EXPECT_EQ(sim.files_here(), c.after);
  }
}

// A save killed part way leaves a hidden temporary beside the state file; start-up tidies
// those where its mode keeps the files, and leaves the other place's alone.
TEST(StateFiles, StartupRemovesStaleTemporariesOnlyWhereItsStateFilesAre) {
  const std::string dead = std::to_string(test::ended_pid());
  for (Mode mode : {Mode::Classic, Mode::Console}) {
    SCOPED_TRACE(mode == Mode::Console ? "console" : "classic");
    StateSim sim(mode);
    fs::create_directories(sim.dir.file("cfg/voxline"));
    for (const char* where : {"", "cfg/voxline/"})
      for (const char* state : {".voxline.def", ".voxline.key", ".voxline.dir"})
        sim.dir.write(where + (state + (".tmp" + dead + "-1")), "half");
    sim.run();
    const Files classic = {"cfg/voxline/.voxline.def.tmp" + dead + "-1", "cfg/voxline/.voxline.dir.tmp" + dead + "-1",
                           "cfg/voxline/.voxline.key.tmp" + dead + "-1", "voxline.def", "voxline.key"};
    const Files console = {".voxline.def.tmp" + dead + "-1", ".voxline.dir.tmp" + dead + "-1",
                           ".voxline.key.tmp" + dead + "-1"};
    EXPECT_EQ(sim.files_here(), mode == Mode::Console ? console : classic);
  }
}

// A console whose state directory could not be made says so once and goes on with the
// built-in settings; making new ones permanent is refused with the disk's message while
// they are used for the session, and the start directory stays empty.
TEST(StateFiles, AConsoleWithoutItsDirectoryKeepsNothing) {
  Sim sim;
  sim.prog.run.console = true;
  sim.prog.run.quiet_open = true;
  sim.prog.run.state_dir = "";
  sim.prog.run.state_dir_problem = "~/.config/voxline: Permission denied";
  sim.run();
  EXPECT_EQ(sim.row(1), "*** Settings are not saved: ~/.config/voxline: Permission denied");
  EXPECT_FALSE(state_files_kept(sim.prog));
  sim.prog.settings.value(setting::ECHO) = "Y";
  try {
    save_defaults(sim.prog);
    ADD_FAILURE() << "saved";
  } catch (const DeviceError& e) {
    EXPECT_EQ(e.code(), ERR_DISK_NOT_READY);
    EXPECT_EQ(e.detail(), "Not saved: ~/.config/voxline: Permission denied");
  }
  EXPECT_TRUE(sim.prog.st.terminal.echo_on);  // in use for the session all the same
  EXPECT_EQ(sim.dir.names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vox
