/*
 * Covers the settings from file to running state. The first group writes a settings table with
 * defaults_file_text and reads it back with parse_defaults_file, including awkward values, foreign
 * layouts and damaged files. The second puts one value into a built-in table, runs apply_settings
 * and looks at the state derived from it, and sometimes at the settings value, which applying may
 * rewrite. Settings are numbered from 1, and the fixture's tests mix bare numbers with the named
 * constants.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include "core/constants.h"
#include "sim/sim_platform.h"
#include "sim/written_files.h"

namespace vox {
namespace {

using sim::Sim;

// An exact comparison, so quoting, order and line ends are all fixed by the stored text.
TEST(DefaultsFile, BuiltInTableWritesThirtyOneQuotedLines) {
  EXPECT_EQ(defaults_file_text(builtin_settings()), sim::BUILTIN_DEFAULTS_FILE);
}

TEST(DefaultsFile, RoundTripKeepsLabelsValuesAndQuotes) {
  SettingsTable t = builtin_settings();
  t.at(setting::BAUD_RATE).label = "Speed";
  t.value(setting::PRINT_INIT) = "say \"hi\" now";
  t.value(setting::COMM_INIT) = ",CS0,DS0,LF";
  // Starts from the built-in table, so the changed label and values can only have come from the
  // file.
  SettingsTable back = builtin_settings();
  ASSERT_EQ(parse_defaults_file(defaults_file_text(t), back), DefaultsParse::Ok);
  for (int i = 1; i <= SETTING_COUNT; ++i) {
    EXPECT_EQ(back.at(i).label, t.at(i).label) << i;
    EXPECT_EQ(back.at(i).value, t.at(i).value) << i;
  }
}

// The editor stores whatever is typed, quotes and the C/R substitute's CR included; a
// quote followed by a comma or a CR is still the value's own, and must not cost the user
// every setting at the next start.
TEST(DefaultsFile, ValuesWithQuotesBeforeCommasAndCrsReadBack) {
  // Several of these imitate the file's own punctuation: "," looks like the gap between two quoted
  // items, and a quote followed by CR looks like the end of a line.
  const std::vector<std::string> values{
      "ESC\"quoted\"\rx,y", "AT+CGDCONT=1,\"IP\",\"apn\"\r", "a\",b", "\"", "\",\"", "x\"\r",
      "\"\r\"", "end\"", ""};
  for (const std::string& v : values) {
    SCOPED_TRACE(v);
    SettingsTable t = builtin_settings();
    t.value(setting::PRINT_INIT) = v;
    t.value(setting::MODEM_INIT) = v;
    t.value(setting::CR_SUBSTITUTE) = v;
    SettingsTable back = builtin_settings();
    ASSERT_EQ(parse_defaults_file(defaults_file_text(t), back), DefaultsParse::Ok);
    for (int i = 1; i <= SETTING_COUNT; ++i) {
      EXPECT_EQ(back.at(i).label, t.at(i).label) << i;
      EXPECT_EQ(back.at(i).value, t.at(i).value) << i;
    }
  }
}

// Files not in this program's own form (another writer's line ends or spacing, unquoted
// numbers) are read by the general item rules as before.
TEST(DefaultsFile, OtherFormsStillRead) {
  std::string text = defaults_file_text(builtin_settings());
  std::string lf_only;
  for (char c : text)
    if (c != '\r') lf_only += c;
  std::string unquoted = text;
  // Five characters are the digits and their two quotes. If the text were not found, replace would
  // throw, so an altered file cannot slip through as an untouched copy.
  unquoted.replace(unquoted.find("\"300\""), 5, "300");
  std::string spaced = text;
  spaced.replace(spaced.find("\"Parity\",\"E\""), 12, "\"Parity\" , \"E\"");
  for (const std::string& t : {lf_only, unquoted, spaced}) {
    SettingsTable back = builtin_settings();
    // Spoils both values first; otherwise the built-in 300 and E would pass without being read.
    back.value(setting::BAUD_RATE) = "x";
    back.value(setting::PARITY) = "x";
    ASSERT_EQ(parse_defaults_file(t, back), DefaultsParse::Ok);
    EXPECT_EQ(back.value(setting::BAUD_RATE), "300");
    EXPECT_EQ(back.value(setting::PARITY), "E");
  }
}

TEST(DefaultsFile, DamageIsRecognised) {
  std::string good = defaults_file_text(builtin_settings());
  std::string short_file = good.substr(0, good.find("\"Margin width\""));
  // The 14 characters cut are matched by 14 put back: ten letters, two quotes, CR and LF. The
  // length stays the same and only the closing line's content is wrong.
  std::string bad_last = good.substr(0, good.size() - 14) + "\"INITIALXXX\"\r\n";
  std::string no_last = good.substr(0, good.size() - 14);
  struct Case {
    std::string text;
    DefaultsParse want;
  } cases[] = {
      {"", DefaultsParse::Empty},
      {"\"SOMETHING\"\r\n", DefaultsParse::BadMarker},
      {short_file, DefaultsParse::Damaged},
      {bad_last, DefaultsParse::Damaged},
      {no_last, DefaultsParse::Damaged},
      {good, DefaultsParse::Ok},
  };
  for (const Case& c : cases) {
    // Only the verdict is checked, not what an unsuccessful parse leaves in the table.
    SettingsTable t = builtin_settings();
    EXPECT_EQ(parse_defaults_file(c.text, t), c.want) << c.text.substr(0, 40);
  }
}

// Leading blanks are skipped and reading stops at the first character that does not fit, so 12abc
// gives 12 and text without a number gives 0. Fractions are rounded, 9.6 to 10, but an exponent is
// not understood: 1e3 gives 1.
TEST(Settings, NumericValue) {
  struct {
    const char* text;
    long want;
  } cases[] = {{"70", 70}, {"  12abc", 12}, {"abc", 0}, {"", 0}, {"9.6", 10}, {"-1", -1}, {"+5", 5}, {"1e3", 1}};
  for (auto& c : cases) EXPECT_EQ(numeric_value(c.text), c.want) << c.text;
}

struct ApplyFixture : ::testing::Test {
  Sim sim;
  Program& p = sim.prog;
  // Resets the whole settings table on each call, so values do not add up between calls; the state
  // in p.st is carried over.
  void apply(int i, const std::string& v) {
    p.settings = builtin_settings();
    p.settings.value(i) = v;
    apply_settings(p);
  }
};

// Unrecognised text falls to a different side for each setting: echo goes off, while the row 25
// help stays on. Echo's answer is also written back as a capital Y or N.
TEST_F(ApplyFixture, YesNoSettings) {
  apply(5, "y");
  EXPECT_TRUE(p.st.terminal.echo_on);
  EXPECT_EQ(p.settings.value(setting::ECHO), "Y");
  apply(5, "x");
  EXPECT_FALSE(p.st.terminal.echo_on);
  EXPECT_EQ(p.settings.value(setting::ECHO), "N");
  apply(19, "n");
  EXPECT_FALSE(p.st.applied.line25_help_on);
  apply(19, "whatever");
  EXPECT_TRUE(p.st.applied.line25_help_on);
}

// The corrected "0" replaces the typed text in the settings as well, so the bad value does not
// survive there.
TEST_F(ApplyFixture, StripValuesOutOfRangeStripNothing) {
  for (const char* v : {"300", "-1", "abc"}) {
    apply(7, v);
    EXPECT_EQ(p.settings.value(setting::STRIP_1), "0") << v;
    EXPECT_EQ(p.st.applied.strip_count, 0) << v;
  }
  apply(8, "999");
  EXPECT_EQ(p.settings.value(setting::REPLACE_1), "0");
  EXPECT_EQ(p.st.applied.replace_chars[0], "");
}

TEST_F(ApplyFixture, ActivePairsCountFromPairOne) {
  p.settings = builtin_settings();
  p.settings.value(setting::STRIP_2) = "10";  // strip #2 only
  apply_settings(p);
  EXPECT_EQ(p.st.applied.strip_count, 1);
  // Built by length because a "\0" literal would become an empty string; the unset first pair
  // holds one NUL character, made from the value 0.
  EXPECT_EQ(p.st.applied.strip_chars[0], std::string(1, '\0'));
  EXPECT_EQ(p.st.applied.strip_chars[1], "\n");
}

TEST_F(ApplyFixture, DriveMarginPacingPortAndSpec) {
  apply(14, "c");
  EXPECT_EQ(p.st.applied.logged_drive, "c:");
  apply(14, "");
  EXPECT_EQ(p.st.applied.logged_drive, ":");
  apply(15, "9.6");
  EXPECT_EQ(p.st.applied.margin_width, 10);
  apply(13, "");
  EXPECT_EQ(p.st.applied.pacing_option, "");
  apply(13, "5");
  EXPECT_EQ(p.st.applied.pacing_option, "=P5");
  // The port is matched with regard to case: com1: gives port 2 and COM1: gives port 1, though the
  // line's specification keeps the name as typed.
  apply(26, "com1:");
  EXPECT_EQ(p.st.applied.control_port, 2);
  EXPECT_EQ(p.st.applied.default_comm_spec, "com1:300,E,7,1,CS,DS");
  apply(26, "COM1:");
  EXPECT_EQ(p.st.applied.control_port, 1);
  EXPECT_EQ(p.st.applied.comm_open_spec, "COM1:300,E,7,1,CS,DS");
  apply(29, "");
  EXPECT_EQ(p.st.applied.cr_substitute, "");
  apply(18, "connect 2400");
  EXPECT_EQ(p.st.applied.connect_prompt, "CONNECT 2400");
}

TEST_F(ApplyFixture, ResetLineToDefaultsBringsBackTheDefaultParameters) {
  apply(1, "300");
  // Alters only the applied side, as the settings still say 300 and E; the reset has to rebuild
  // from those.
  p.st.applied.baud_rate = "1200";
  p.st.applied.parity = "N";
  p.st.applied.comm_open_spec = "COM1:1200,N,8,1,CS,DS";
  p.st.terminal.echo_on = true;
  reset_line_to_defaults(p);
  EXPECT_EQ(p.st.applied.comm_open_spec, "COM1:300,E,7,1,CS,DS");
  EXPECT_EQ(p.st.applied.baud_rate, "300");
  EXPECT_EQ(p.st.applied.parity, "E");
  EXPECT_FALSE(p.st.terminal.echo_on);
}

TEST_F(ApplyFixture, PrinterWidthFailureIsIgnored) {
  // Makes the width step fail inside apply_settings; an error that escaped would end the test
  // before its checks.
  sim.printer.fail_width_code = ERR_DEVICE_TIMEOUT;
  apply(28, "ATZ");
  EXPECT_EQ(p.st.applied.modem_init, "ATZ");  // the steps after the width still ran
  EXPECT_EQ(p.st.applied.comm_open_spec, "COM1:300,E,7,1,CS,DS");
}

}  // namespace
}  // namespace vox
