// The profiles' config file and the stage that puts a profile's options in front of the
// command line.
#include "app/profiles.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

#include "app/options.h"
#include "platform/files/temp_tree.h"

namespace vox {
namespace {

using namespace std::string_literals;
using Args = std::vector<std::string>;
using Lines = std::vector<std::string>;

// This is a label, not a path that gets opened. The tests passing it parse text from memory, and
// it comes back unchanged in front of line messages and inside usage errors, so the expected
// strings below repeat it with its '~'.
const char* const FILE_NAME = "~/.config/voxline/config";

// The tests below lean on details here: [board] turns off a flag that [default] turns on, a value
// is followed by a ';' comment that must be cut off, `drive` stands twice in [bbs] and both must
// survive, and one section name holds a '/'. Changing a line changes the expected arguments of
// several cases.
const char* const BOARDS =
    "; boards on the bench\n"
    "[default]\n"
    "map = INLCRNL\n"
    "timestamps = yes\n"
    "\n"
    "[board]\n"
    "device = /dev/ttyUSB0\n"
    "baud = 115200   ; the console's speed\n"
    "timestamps = no\n"
    "keep-dtr = true\n"
    "\n"
    "[bbs]\n"
    "emulation = ansi\n"
    "charset = utf8\n"
    "drive = B:/srv/in\n"
    "drive = C:/srv/out\n"
    "\n"
    "[a/b]\n"
    "baud = 2400\n";

// The expansion is compared as plain argument lists, without the option parser, so that a wrong
// order shows up even where the parsed result would happen to be the same.
TEST(Profiles, ExpandPutsTheProfileInFrontOfTheCommandLine) {
  const ConfigFile config = parse_config(BOARDS, FILE_NAME);
  ASSERT_EQ(config.messages, Lines{});
  struct Case {
    const char* name;
    Args args;
    // Order matters: options with values come first, [default]'s before the profile's, then the
    // flags left on, then the profile's device, then the command line. That is why --timestamps,
    // though set in [default], follows --drive from [bbs]. A profile named by a plain word is
    // rewritten in its place, so `board` becomes --profile=board.
    Args expanded;
  } cases[] = {
      {"a profile after [default]; its 'no' turns off the default's flag",
       {"board"},
       {"--map=INLCRNL", "--baud=115200", "--keep-dtr", "/dev/ttyUSB0", "--profile=board"}},
      {"--profile NAME, in either form",
       {"--profile", "bbs"},
       {"--map=INLCRNL", "--emulation=ansi", "--charset=utf8", "--drive=B:/srv/in", "--drive=C:/srv/out",
        "--timestamps", "--profile", "bbs"}},
      {"the command line comes after, so it wins; its device replaces the profile's",
       {"board", "-b", "9600", "/dev/ttyACM0"},
       {"--map=INLCRNL", "--baud=115200", "--keep-dtr", "--profile=board", "-b", "9600", "/dev/ttyACM0"}},
      {"a plain device is not a profile: [default] alone",
       {"/dev/ttyUSB1", "-b", "57600"},
       {"--map=INLCRNL", "--timestamps", "/dev/ttyUSB1", "-b", "57600"}},
      {"a name no section has is a device", {"ttyS0"}, {"--map=INLCRNL", "--timestamps", "ttyS0"}},
      {"a name with a '/' is always a device", {"a/b"}, {"--map=INLCRNL", "--timestamps", "a/b"}},
      {"... and reaches its section only through --profile",
       {"--profile=a/b"},
       {"--map=INLCRNL", "--baud=2400", "--timestamps", "--profile=a/b"}},
      {"with --profile a plain argument is the device",
       {"--profile=bbs", "board"},
       {"--map=INLCRNL", "--emulation=ansi", "--charset=utf8", "--drive=B:/srv/in", "--drive=C:/srv/out",
        "--timestamps", "--profile=bbs", "board"}},
      {"the program's own start: no [default]", {}, {}},
      {"--com1 is the program's own start too", {"--com1=/dev/ttyS0", "-b", "9600"}, {"--com1=/dev/ttyS0", "-b", "9600"}},
      {"the value of an option is no plain argument", {"--log", "board"}, {"--log", "board"}},
      {"a listing is left to the parser", {"--list-profiles"}, {"--list-profiles"}},
      {"a --profile without its name is left to the parser", {"--profile"}, {"--profile"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProfileStart s = expand_profile(config, c.args);
    // The message is only evaluated when the expectation fails, which is when usage_error holds a
    // value, so the dereference is sound.
    EXPECT_FALSE(s.usage_error) << *s.usage_error;
    EXPECT_EQ(s.args, c.expanded);
  }
}

// Runs the expanded list through the real parser, which is where precedence takes effect: the
// expansion only orders the arguments, and a later one overrides an earlier one.
TEST(Profiles, TheExpandedArgumentsParseToWhatTheyAsk) {
  const ConfigFile config = parse_config(BOARDS, FILE_NAME);
  Options o;
  // The parser sees --map=INLCRNL --baud=115200 --keep-dtr /dev/ttyUSB0 --profile=board -b 9600,
  // so the speed is given twice and the second, 9600, must remain.
  ASSERT_FALSE(parse_options(expand_profile(config, {"board", "-b", "9600"}).args, {}, o));
  EXPECT_EQ(o.com1, "/dev/ttyUSB0");
  EXPECT_EQ(o.run.baud, "9600");
  EXPECT_TRUE(o.run.maps.inlcrnl);
  // Off because the expansion left the flag out: [board]'s `no` cancelled the `yes` of [default]
  // before the parser saw anything.
  EXPECT_FALSE(o.run.screen_timestamps);
  EXPECT_TRUE(o.keep_dtr);
  EXPECT_EQ(o.profile, "board");

  // A fresh Options, since values left by the first parse could hide a missing one. Here utf8 from
  // [bbs] comes first and cp437 from the command line replaces it.
  Options b;
  ASSERT_FALSE(parse_options(expand_profile(config, {"bbs", "--charset", "cp437"}).args, {}, b));
  EXPECT_EQ(b.run.emulation, Emulation::Ansi);
  EXPECT_EQ(b.run.charset, Charset::Cp437);
  // The repeated `drive` key gives two --drive arguments, and the parser files them by letter, so
  // the second adds to the first instead of replacing it.
  EXPECT_EQ(b.drives.at('B'), "/srv/in");
  EXPECT_EQ(b.drives.at('C'), "/srv/out");
}

TEST(Profiles, StartsThatCannotGoAsAskedAreUsageErrors) {
  // In [bad] only `bauds` is wrong. One refused line is enough to bar the whole profile, so it
  // does not start with just its good `baud = 300`.
  const ConfigFile config = parse_config(
      "[default]\nbaud = 9600\n[good]\nframe = 7E1\n[bad]\nbaud = 300\nbauds = 1200\n", FILE_NAME);
  // The fault sits in [default] while [good] is sound. Both a profile and a plain device take
  // [default], so both starts must be refused.
  const ConfigFile bad_default = parse_config("[default]\nflow = sometimes\n[good]\nframe = 7E1\n", FILE_NAME);
  // Never parsed, so it has no file name to show, and the error speaks of "the config" instead.
  const ConfigFile none;
  struct Case {
    const ConfigFile& config;
    Args args;
    const char* error;
  } cases[] = {
      {config, {"--profile", "nope"}, "no profile 'nope' in ~/.config/voxline/config"},
      {none, {"--profile=x"}, "no profile 'x' in the config"},
      {config, {"--profile", "default"},
       "'default' is no profile: [default] comes before every profile in ~/.config/voxline/config"},
      {config, {"bad"}, "profile 'bad' not started: fix its lines above in ~/.config/voxline/config"},
      {bad_default, {"good"}, "not started: fix the lines of [default] above in ~/.config/voxline/config"},
      {bad_default, {"/dev/ttyS0"}, "not started: fix the lines of [default] above in ~/.config/voxline/config"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const ProfileStart s = expand_profile(c.config, c.args);
    // ASSERT and not EXPECT, because the next line dereferences the optional. A failure here ends
    // the whole test, and the remaining cases do not run.
    ASSERT_TRUE(s.usage_error);
    EXPECT_EQ(*s.usage_error, c.error);
  }
  // [default]'s bad line does not touch the start that does not use it; nor does another
  // profile's.
  EXPECT_FALSE(expand_profile(bad_default, {"--com1=/dev/ttyS0"}).usage_error);
  // [bad] is in this config too and does not matter to [good]. The parentheses around the list
  // keep its commas from being read as separate macro arguments.
  EXPECT_EQ(expand_profile(config, {"good"}).args, (Args{"--baud=9600", "--frame=7E1", "--profile=good"}));
  // A plain "default" is a device, as any name that is no profile.
  EXPECT_EQ(expand_profile(config, {"default"}).args, (Args{"--baud=9600", "default"}));
}

TEST(Profiles, EveryBadLineGetsItsFileAndLineAndTheRestLoads) {
  const ConfigFile c = parse_config(
      "baud = 300\n"                   // 1
      "[p]\n"                          // 2
      "bauds = 9600\n"                 // 3
      "baud = fast\n"                  // 4
      "frame 8N1\n"                    // 5
      "baud =\n"                       // 6
      "timestamps = maybe\n"           // 7
      "device = -x\n"                  // 8
      "help = yes\n"                   // 9
      "[unclosed\n"                    // 10
      "baud = 1200\n"                  // 11
      "[q]\r\n"                        // 12
      "baud = 2400\r\n"                // 13
      "log = a\0b\n"                   // 14
      "[ctrl\x1b]\n"                   // 15
      "baud = 4800\n"                  // 16
      "[q]\n"                          // 17
      "frame = 7e1\n"s,                // 18
      FILE_NAME);
  EXPECT_EQ(c.messages,
            (Lines{
                "~/.config/voxline/config:1: 'baud' comes before any [profile]",
                "~/.config/voxline/config:3: unknown key 'bauds'",
                "~/.config/voxline/config:4: --baud: bad value 'fast' (expected a speed from 1 to 4000000)",
                "~/.config/voxline/config:5: 'frame 8N1' is not 'key = value'",
                "~/.config/voxline/config:6: --baud: missing value (expected a speed from 1 to 4000000)",
                "~/.config/voxline/config:7: timestamps: bad value 'maybe' (expected yes, no, true, false, 1 or 0)",
                "~/.config/voxline/config:8: device: bad value '-x' (expected a device path)",
                "~/.config/voxline/config:9: unknown key 'help'",
                "~/.config/voxline/config:10: '[unclosed' is not a '[name]' line (the lines under it are left out)",
                "~/.config/voxline/config:14: a NUL byte in the line",
                "~/.config/voxline/config:15: a profile's name is letters, digits and signs, not 'ctrl\\x1b' "
                "(the lines under it are left out)",
            }));
  // The lines under the broken section line went nowhere: not into [p] above it.
  ASSERT_TRUE(c.find("p"));
  EXPECT_TRUE(c.find("p")->entries.empty());
  EXPECT_TRUE(c.find("p")->has_errors);
  ASSERT_TRUE(c.find("q"));
  EXPECT_TRUE(c.find("q")->has_errors);  // the NUL line
  ASSERT_EQ(c.find("q")->entries.size(), 2u);
  EXPECT_EQ(c.find("q")->entries[0].value, "2400");  // CR LF lines read as LF ones
  EXPECT_EQ(c.find("q")->entries[1].line, 18);       // a section again adds to the first
  EXPECT_EQ(profile_names(c), (Lines{"p", "q"}));
}

TEST(Profiles, LinesInihDoesNotSplitAreRefusedWhole) {
  // Longer than a line inih holds, a leading byte-order mark, indented lines, a section with
  // no lines (a profile of nothing but [default]) and a section line too long to read.
  const std::string long_value(300, 'x');
  // The long `log` line is number 2 and the long section line is number 5. Both exceed the limit
  // of 199 characters, since the value alone has 300.
  const ConfigFile c =
      parse_config("\xEF\xBB\xBF[p]\n  log = " + long_value + "\n\tbaud = 9600\n[empty]\n[" + long_value +
                       "]\nbaud = 300\n",
                   FILE_NAME);
  EXPECT_EQ(c.messages, (Lines{"~/.config/voxline/config:2: line longer than 199 characters",
                               "~/.config/voxline/config:5: line longer than 199 characters"}));
  ASSERT_TRUE(c.find("p"));
  // Only `baud` is left: the long line must not come through cut short, nor have its tail read as
  // a line of its own.
  ASSERT_EQ(c.find("p")->entries.size(), 1u);
  EXPECT_EQ(c.find("p")->entries[0].key, "baud");
  EXPECT_EQ(profile_names(c), (Lines{"p", "empty"}));
  // No --baud=300 appears, so the line under the unreadable section header did not slip into
  // [empty] above it.
  EXPECT_EQ(expand_profile(c, {"empty", "-b", "9600"}).args, (Args{"--profile=empty", "-b", "9600"}));
}

TEST(Profiles, FlagsTakeTheUsualWordsForYesAndNo) {
  struct Case {
    const char* value;
    bool on;
  } cases[] = {{"yes", true}, {"YES", true}, {"true", true}, {"1", true},
               {"no", false}, {"False", false}, {"0", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const ConfigFile config = parse_config(std::string("[p]\npace = ") + c.value + "\n", FILE_NAME);
    EXPECT_EQ(config.messages, Lines{});
    // A flag that is off leaves no argument at all, not a negated one, so `pace = no` expands to
    // the same list as a profile without the key.
    EXPECT_EQ(expand_profile(config, {"p"}).args, (c.on ? Args{"--pace", "--profile=p"} : Args{"--profile=p"}));
  }
}

// Every option the parser takes is a key, so a new option needs nothing here; those that
// are not a start's options are not.
TEST(Profiles, TheKeysAreTheOptions) {
  for (const std::string& name : option_names()) {
    SCOPED_TRACE(name);
    // substr(2) drops the leading "--" to get the key. The value `x` is a bad one for many
    // options, which is fine: only an "unknown key" message counts below, and complaints about the
    // value are ignored.
    const ConfigFile c = parse_config("[p]\n" + name.substr(2) + " = x\n", FILE_NAME);
    const bool refused = name == "--help" || name == "--version" || name == "--list" || name == "--profile" ||
                         name == "--list-profiles";
    const bool unknown = !c.messages.empty() && c.messages[0].find("unknown key") != std::string::npos;
    // The message list may be empty when this fails, so the first entry is printed only if there
    // is one.
    EXPECT_EQ(unknown, refused) << (c.messages.empty() ? "" : c.messages[0]);
  }
}

TEST(Profiles, AFileOfNothingButBadLinesSaysSoBriefly) {
  std::string text;
  for (int i = 0; i < 150; ++i) text += "x\n";
  const ConfigFile c = parse_config(text, "cfg");
  // The first 100 bad lines get a message each and one closing message counts the rest: 150 - 100
  // = 50, which makes 101 in all.
  ASSERT_EQ(c.messages.size(), 101u);
  EXPECT_EQ(c.messages[99], "cfg:100: 'x' is not 'key = value'");
  EXPECT_EQ(c.messages[100], "cfg:101: and 50 more bad lines from here on");
}

TEST(Profiles, TheDirectoryIsXdgConfigHomeOrHomesConfig) {
  struct Case {
    Environment env;
    const char* dir;
  } cases[] = {
      {{{"XDG_CONFIG_HOME", "/x/conf"}, {"HOME", "/home/me"}}, "/x/conf/voxline"},
      {{{"XDG_CONFIG_HOME", "conf"}, {"HOME", "/home/me"}}, "/home/me/.config/voxline"},  // not absolute
      {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/me"}}, "/home/me/.config/voxline"},
      {{{"HOME", "/home/me"}}, "/home/me/.config/voxline"},
      {{{"HOME", "relative"}}, ""},
      {{}, ""},
  };
  // An empty or relative XDG_CONFIG_HOME counts as unset and HOME is tried next. HOME must be
  // absolute too, or the result is empty.
  for (const Case& c : cases) EXPECT_EQ(config_directory(c.env), c.dir);
  // The slash at the end must not spoil the match. The home directory has to match as a whole path
  // component: /home/meat begins with the same letters as /home/me but lies outside it.
  const Environment home = {{"HOME", "/home/me/"}};
  EXPECT_EQ(shown_path("/home/me/.config/voxline/config", home), "~/.config/voxline/config");
  EXPECT_EQ(shown_path("/home/meat/config", home), "/home/meat/config");
  EXPECT_EQ(shown_path("/x/conf/voxline/config", {}), "/x/conf/voxline/config");
}

TEST(Profiles, TheFileIsReadFromTheDirectoryAndNeverMadeByReading) {
  test::TempTree t;
  // The environment is passed in as a map, so the test stays inside its temporary tree and does
  // not read the config of whoever runs it.
  const Environment env = {{"HOME", t.root()}};
  // No file: an empty config, no message, and nothing made.
  ConfigFile c = load_config(env);
  EXPECT_EQ(c.messages, Lines{});
  EXPECT_TRUE(c.sections.empty());
  EXPECT_FALSE(t.exists(".config"));

  t.write(".config/voxline/config", "[p]\nbaud = 9600\n");
  c = load_config(env);
  EXPECT_EQ(c.shown_path, "~/.config/voxline/config");
  EXPECT_EQ(profile_names(c), Lines{"p"});

  // One byte over the limit. The file is refused as a whole, so the message carries no line
  // number, and HOME above it shortens the path to '~'.
  t.write("xdg/voxline/config", std::string(CONFIG_MAX_BYTES + 1, ';'));
  c = load_config({{"HOME", t.root()}, {"XDG_CONFIG_HOME", t.path("xdg")}});
  EXPECT_EQ(c.messages, Lines{"~/xdg/voxline/config: longer than 65536 bytes; not read"});
  EXPECT_TRUE(c.sections.empty());

  // A directory stands where the file should be. With no HOME in this environment the message
  // shows the path in full.
  t.mkdir("dir/voxline/config");
  c = load_config({{"XDG_CONFIG_HOME", t.path("dir")}});
  EXPECT_EQ(c.messages, Lines{t.path("dir/voxline/config") + ": Is a directory"});

  // A FIFO where the file should be would hold the start until someone wrote to it.
  t.mkdir("fifo/voxline");
  ASSERT_EQ(::mkfifo(t.path("fifo/voxline/config").c_str(), 0600), 0);
  c = load_config({{"XDG_CONFIG_HOME", t.path("fifo")}});
  // The text is the system's for ENODEV. Getting this far already shows that the load did not
  // block on the FIFO.
  EXPECT_EQ(c.messages, Lines{t.path("fifo/voxline/config") + ": No such device"});
}

TEST(Profiles, TheProgramsDirectoryIsMadePrivate) {
  test::TempTree t;
  std::string why;
  // None of the three directories exists yet, so the missing parents are made along with the last
  // one, and the loop below checks the mode of each.
  EXPECT_EQ(make_config_directory({{"XDG_CONFIG_HOME", t.path("a/b")}}, why), t.path("a/b/voxline"));
  for (const char* dir : {"a", "a/b", "a/b/voxline"}) {
    struct stat st {};
    ASSERT_EQ(::stat(t.path(dir).c_str(), &st), 0) << dir;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
  }
  // There already: kept as it is.
  EXPECT_EQ(make_config_directory({{"XDG_CONFIG_HOME", t.path("a/b")}}, why), t.path("a/b/voxline"));
  t.write("file", "x");
  // A plain file stands where the parent directory should be. Failure is an empty return value
  // with the reason in `why`, which is replaced and not added to, as the next call shows.
  EXPECT_EQ(make_config_directory({{"XDG_CONFIG_HOME", t.path("file")}}, why), "");
  EXPECT_EQ(why, t.path("file/voxline") + ": Not a directory");
  EXPECT_EQ(make_config_directory({}, why), "");
  EXPECT_EQ(why, "neither XDG_CONFIG_HOME nor HOME names a directory");
}

// A console's state files go to the program's directory; one that cannot be made leaves
// the run without any, and the reason for the screen.
TEST(Profiles, AConsolesStateFilesGoToTheProgramsDirectory) {
  test::TempTree t;
  t.write("file", "x");
  struct Case {
    Environment env;
    // An empty string differs from an unset optional here: where no directory can be had,
    // state_dir must still be set, to "".
    std::optional<std::string> dir;
    std::string problem;
  };
  // In the first case not even the home directory exists, and it is made on the way. In the third,
  // HOME is the tree's root, which is why the problem reads ~/file/voxline.
  const Case cases[] = {
      {{{"HOME", t.path("home")}}, t.path("home/.config/voxline"), ""},
      {{{"HOME", t.path("home")}, {"XDG_CONFIG_HOME", t.path("xdg")}}, t.path("xdg/voxline"), ""},
      {{{"HOME", t.path("")}, {"XDG_CONFIG_HOME", t.path("file")}}, "", "~/file/voxline: Not a directory"},
      {{}, "", "neither XDG_CONFIG_HOME nor HOME names a directory"},
  };
  for (const Case& c : cases) {
    RunOptions run;
    place_console_state_files(c.env, run);
    EXPECT_EQ(run.state_dir, c.dir);
    EXPECT_EQ(run.state_dir_problem, c.problem);
    if (c.dir && !c.dir->empty()) {
      EXPECT_TRUE(std::filesystem::is_directory(*c.dir));
    }
  }
}

TEST(Profiles, OnlyAStartWithAPlainArgumentOrAProfileReadsTheFile) {
  EXPECT_FALSE(wants_config({}));
  // 9600 and x.log are the values of the options before them, so they do not count as plain
  // arguments.
  EXPECT_FALSE(wants_config({"--com1=/dev/ttyS0", "-b", "9600", "--log", "x.log"}));
  EXPECT_TRUE(wants_config({"board"}));
  EXPECT_TRUE(wants_config({"-b", "9600", "/dev/ttyUSB0"}));
  EXPECT_TRUE(wants_config({"--profile=x"}));
  // The expansion passes this option through untouched, yet the listing needs the file's sections,
  // so the file has to be read.
  EXPECT_TRUE(wants_config({"--list-profiles"}));
}

}  // namespace
}  // namespace vox
