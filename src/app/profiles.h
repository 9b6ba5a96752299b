#pragma once
// Profiles: named sets of options in the user's config file, $XDG_CONFIG_HOME/voxline/config
// (~/.config/voxline/config). Each [section] is a profile whose keys are the long options'
// names without the dashes; [default] comes before the profile. A stage in front of the
// option parser turns them into option arguments placed before the user's own, so that the
// command line wins.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_options.h"

namespace vox {

using Environment = std::map<std::string, std::string>;

// $XDG_CONFIG_HOME/voxline, or $HOME/.config/voxline when that is unset or not absolute
// (a relative one is to be ignored); empty when neither gives a directory.
std::string config_directory(const Environment& env);

// The same directory, made with mode 0700 when it is not there yet (its parents too), for
// the files the program keeps there. Empty, with the reason in why, when there is none or it
// cannot be made.
std::string make_config_directory(const Environment& env, std::string& why);

// A console keeps its state files (the defaults, the key file, the dialing directory) in
// the program's directory, made here when it is missing, so that it leaves nothing where it
// was started. When it cannot be made the run keeps none and says why. The program's own
// start keeps them where it always has and never comes here.
void place_console_state_files(const Environment& env, RunOptions& run);

// A path as messages show it: $HOME at its front as ~.
std::string shown_path(const std::string& path, const Environment& env);

// A config is a few lines; a bigger file is refused whole rather than held in memory.
inline constexpr std::size_t CONFIG_MAX_BYTES = 64 * 1024;

struct ConfigEntry {
  std::string key;    // an option's name without the dashes, or "device"
  std::string value;  // checked when read: the option parser took it
  int line;
};

struct ConfigSection {
  std::string name;
  std::vector<ConfigEntry> entries;  // the good lines, in the file's order
  bool has_errors = false;           // a line of it was bad (and left out)
};

struct ConfigFile {
  std::string shown_path;
  std::vector<ConfigSection> sections;  // in the order each first appears; never a nameless one
  // One per bad line, in the order of the lines: "PATH:LINE: what is wrong".
  std::vector<std::string> messages;

  const ConfigSection* find(std::string_view name) const;
};

// Parses the text of a config (inih) and checks every line against the options. A bad line
// gets a message and is left out; the rest loads.
ConfigFile parse_config(std::string_view text, const std::string& shown_path);

// Reads the config file from config_directory(env). No file is an empty config with no
// message; one that cannot be read (or is too big) is empty with one message.
ConfigFile load_config(const Environment& env);

// The profiles' names, one each, in the file's order ([default] is none).
std::vector<std::string> profile_names(const ConfigFile& config);

// Whether this command line needs the config at all: a plain argument (a profile's name or a
// device), --profile or --list-profiles. Without one the start is the program's own and the
// file is not even read.
bool wants_config(const std::vector<std::string>& args);

struct ProfileStart {
  std::vector<std::string> args;           // for parse_options
  std::optional<std::string> usage_error;  // the start stops with this (exit status 2)
};

// The command line with the chosen profile's options in front of it. A profile is chosen by
// --profile NAME or by a first plain argument that is a profile's name and holds no '/'
// (then it becomes --profile=NAME). [default] comes first, and only for a start with a
// profile or with a plain device argument: the program started without either is left
// exactly as it is. A profile named with --profile that is not in the file, or a profile
// (or an applied [default]) with a bad line, is a usage error.
ProfileStart expand_profile(const ConfigFile& config, const std::vector<std::string>& args);

}  // namespace vox
