// Start-up over its own files: a stored setting that holds a CR comes back at the next
// start, every value the defaults editor can store survives a save and a load, and a
// default drive that cannot be written says which file and why, and lets the user leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/constants.h"
#include "core/recovery.h"
#include "core/settings.h"
#include "sim/screen_frames.h"
#include "sim/shown_texts.h"
#include "sim/sim_platform.h"

namespace vox {
namespace {

using sim::Sim;

// The state files of one run given to the next, as a fresh start on the same drive.
void carry_files(const Sim& from, const Sim& to) {
  for (const char* name : {"voxline.def", "voxline.key"})
    if (from.dir.exists(name)) to.dir.write(name, from.dir.read(name));
}

TEST(StartupFiles, AModemInitWithACrComesBackAtTheNextStart) {
  Sim first;
  int64_t t = first.clock.now_ms();
  auto at = [&](int64_t step) { return t += step; };
  first.keys.key(keycode::ALT_F, at(0));
  for (int i = 1; i <= 27; ++i) first.keys.type("\r", at(0));
  first.keys.type("ATZ}\r", at(0));  // the C/R substitute stands for a CR
  first.keys.type("\x1b\r", at(0));
  first.keys.type("y", at(1000));  // new values ok
  first.keys.type("y", at(1000));  // permanent
  first.keys.key(keycode::ALT_X, at(1000));
  first.keys.type("y", at(1000));
  ASSERT_EQ(first.run(), 0);
  ASSERT_EQ(first.prog.settings.value(28), "ATZ\r");

  Sim next;
  carry_files(first, next);
  EXPECT_EQ(next.run(), std::nullopt);  // waiting in the terminal
  EXPECT_FALSE(next.showed("*** Re-initializing Default File ***"));
  EXPECT_EQ(next.prog.settings.value(28), "ATZ\r");
  EXPECT_EQ(next.prog.st.applied.modem_init, "ATZ\r");
  EXPECT_EQ(next.peer.sent(), "ATZ\r\r");  // the stored CR, then the one that ends the string
  EXPECT_EQ(next.dir.read("voxline.def"), first.dir.read("voxline.def"));
}

// What the defaults editor can store: up to 4 characters in settings 1 to 15, up to 16 in
// the others, any byte the keyboard types (the CR through the C/R substitute, LF as Ctrl-J,
// NUL as Ctrl-2). The file format cannot hold a quote followed by a comma or a line end, nor
// a line end followed by a quote; none of these values has one.
const std::vector<std::string>& stored_values() {
  static const std::vector<std::string> v{
      "",          " ",          "ATZ\r",      "\rAT",        "A\nB",         "\r\n",
      "\n",        "a,b",        ",CS,DS",     "ab\"cd",      "end\"",        "\"",
      "x \"y\" z", "tab\tx",     " lead",      "trail ",      "AT&F\rATDT555", "1234567890123456",
      "\xb0\xdb\xff", std::string("A\0B", 3), "\x1b@",      "'quoted'",    "\x1a" "end"};
  return v;
}

TEST(StartupFiles, EveryValueTheEditorCanStoreSurvivesSaveAndLoad) {
  for (int i = 1; i <= SETTING_COUNT; ++i) {
    for (std::string value : stored_values()) {
      value.resize(std::min<std::size_t>(value.size(), i <= 15 ? 4 : 16));
      SCOPED_TRACE("setting " + std::to_string(i) + " = " + ::testing::PrintToString(value));
      Sim saved;
      saved.prog.settings = builtin_settings();
      saved.prog.settings.value(i) = value;
      const SettingsTable written = saved.prog.settings;
      ASSERT_EQ(guarded(saved.prog, [&] { save_defaults(saved.prog); }), Resume::None);

      SettingsTable reread = builtin_settings();
      ASSERT_EQ(parse_defaults_file(saved.dir.read("voxline.def"), reread), DefaultsParse::Ok);
      for (int j = 1; j <= SETTING_COUNT; ++j) {
        EXPECT_EQ(reread.at(j).label, written.at(j).label);
        EXPECT_EQ(reread.value(j), written.at(j).value) << "setting " << j;
      }

      // A program that loads the file applies the same settings.
      Sim loaded;
      carry_files(saved, loaded);
      ASSERT_EQ(guarded(loaded.prog, [&] { load_defaults(loaded.prog); }), Resume::None);
      EXPECT_FALSE(loaded.shows("Re-initializing"));
      for (int j = 1; j <= SETTING_COUNT; ++j)
        EXPECT_EQ(loaded.prog.settings.value(j), saved.prog.settings.value(j)) << "setting " << j;
      EXPECT_EQ(loaded.prog.st.applied.comm_open_spec, saved.prog.st.applied.comm_open_spec);
      EXPECT_EQ(loaded.prog.st.applied.modem_init, saved.prog.st.applied.modem_init);
      EXPECT_EQ(loaded.prog.st.applied.cr_substitute, saved.prog.st.applied.cr_substitute);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

std::vector<std::string> rows_of(const std::string& frame) {
  std::vector<std::string> rows;
  for (std::size_t at = 0, end; (end = frame.find('\n', at)) != std::string::npos; at = end + 1)
    rows.push_back(frame.substr(at, end - at));
  return rows;
}

// A drive that refuses every write: start-up cannot make its defaults file.
TEST(StartupFiles, AnUnwritableDriveNamesTheFailureAndAltXLeaves) {
  Sim sim;
  sim.files.inject_failure(ERR_WRITE_PROTECTED, 1000);
  // Keys well after the bell, so that each prompt is seen waiting.
  sim.keys.type("k", sim::later(sim, 5000));             // resumes: the same failure again
  sim.keys.key(keycode::ALT_X, sim::later(sim, 10000));  // leaves
  EXPECT_EQ(sim.run(), 1);
  EXPECT_EQ(sim.prog.last_failure_detail, "injected failure");
  // The message as it always read, the file's failure below it, then the prompt; once at
  // each attempt.
  int shown = 0;
  for (const std::string& f : sim.waiter.frames) {
    const std::vector<std::string> rows = rows_of(f);
    int in_frame = 0;
    for (std::size_t r = 0; r + 2 < rows.size(); ++r)
      if (rows[r].starts_with("*** Can't read/write file in the default drive.") &&
          rows[r + 1].starts_with("*** injected failure" + std::string(18, ' ')) &&
          rows[r + 2].starts_with("Correct and hit any key to resume.."))
        ++in_frame;
    shown = std::max(shown, in_frame);
  }
  EXPECT_GE(shown, 2) << sim.waiter.frames.back();
  EXPECT_TRUE(sim.shows("(returning to DOS)"));
  EXPECT_FALSE(sim.line.is_open());
  EXPECT_EQ(sim.prog.exit_report, "can't read/write file in the default drive: injected failure");
  EXPECT_FALSE(sim.dir.exists("voxline.def"));
}

// Any other key still resumes, as it always did.
TEST(StartupFiles, OtherKeysAtTheDrivePromptResume) {
  Sim sim;
  sim.files.inject_failure(ERR_WRITE_PROTECTED, 1);
  sim.keys.key(keycode::ALT_Z, sim::later(sim, 5000));
  EXPECT_EQ(sim.run(), std::nullopt);
  EXPECT_TRUE(sim.showed("Correct and hit any key to resume.."));
  EXPECT_TRUE(sim.dir.exists("voxline.def"));
  EXPECT_TRUE(sim.shows(sim::PROCEED));
  EXPECT_TRUE(sim.line.is_open());
}

}  // namespace
}  // namespace vox
