#include "app/profiles.h"

#include <ini.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>

#include "app/options.h"
#include "platform/files/small_files.h"

namespace vox {

namespace {

// Past this many the file is plainly not a config; the rest are counted, not listed.
constexpr std::size_t MAX_MESSAGES = 100;

enum class KeyKind { Flag, Value, Device };

// Every option the parser takes is a key, except those that do something other than set up
// the run (help, version, the listings) and the one that chooses the profile itself.
const std::map<std::string, KeyKind>& keys() {
  static const std::map<std::string, KeyKind> table = [] {
    static const std::set<std::string> not_keys = {"--help", "--version", "--list", "--profile",
                                                   "--list-profiles"};
    std::map<std::string, KeyKind> t;
    for (const std::string& name : option_names()) {
      if (not_keys.count(name) || name.rfind("--", 0) != 0) continue;
      const Argument a = read_arguments({name}).front();
      t[name.substr(2)] = a.kind == Argument::Flag ? KeyKind::Flag : KeyKind::Value;
    }
    t["device"] = KeyKind::Device;
    return t;
  }();
  return table;
}

std::optional<bool> boolean(std::string v) {
  for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (v == "yes" || v == "true" || v == "1") return true;
  if (v == "no" || v == "false" || v == "0") return false;
  return std::nullopt;
}

// What is wrong with key = value, or nothing.
std::optional<std::string> check_entry(const std::string& key, const std::string& value) {
  auto it = keys().find(key);
  if (it == keys().end()) return "unknown key " + quoted_value(key);
  switch (it->second) {
    case KeyKind::Flag:
      if (!boolean(value))
        return key + ": bad value " + quoted_value(value) + " (expected yes, no, true, false, 1 or 0)";
      return std::nullopt;
    case KeyKind::Device:
      if (value.empty()) return std::string("device: missing value (expected a device path)");
      // It becomes a plain argument: one starting with '-' would be read as an option.
      if (value[0] == '-') return "device: bad value " + quoted_value(value) + " (expected a device path)";
      return std::nullopt;
    case KeyKind::Value: {
      Options scratch;
      return parse_options({"--" + key + "=" + value}, {}, scratch);
    }
  }
  return std::nullopt;
}

// A name goes into messages and, through --list-profiles, onto the user's terminal.
bool printable(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

bool is_section_line(std::string_view line, bool first) {
  if (first && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
  const std::size_t at = line.find_first_not_of(" \t\v\f\r");
  return at != std::string_view::npos && line[at] == '[';
}

// One run of inih over a chunk of the file: a [section] line and the lines up to the next
// one (or the lines before the first). Parsed one by one, a bad section line cannot pass
// its lines on to the section before it, and every bad one is found (inih names only the
// first syntax error of a run).
struct Chunk {
  std::string_view text;
  int first_line = 1;  // the file's number of the chunk's first line
  // Filled while parsing:
  std::size_t pos = 0;
  int line = 0;  // the file's number of the line inih has now
  struct Raw {
    std::string section, key;
    std::optional<std::string> value;  // none: a line without '=' or ':'
    int line;
  };
  std::vector<Raw> raws;
  std::vector<std::pair<int, std::string>> line_errors;  // lines inih was not given
};

char* read_chunk_line(char* str, int num, void* stream) {
  auto& c = *static_cast<Chunk*>(stream);
  if (c.pos >= c.text.size()) return nullptr;
  std::size_t end = c.text.find('\n', c.pos);
  if (end == std::string_view::npos) end = c.text.size();
  const std::string_view line = c.text.substr(c.pos, end - c.pos);
  c.pos = end + 1;
  c.line = c.line == 0 ? c.first_line : c.line + 1;
  const std::size_t room = num > 1 ? static_cast<std::size_t>(num) - 1 : 0;
  if (line.find('\0') != std::string_view::npos) {
    c.line_errors.emplace_back(c.line, "a NUL byte in the line");
    str[0] = '\0';
  } else if (line.size() > room) {
    c.line_errors.emplace_back(c.line, "line longer than " + std::to_string(room) + " characters");
    str[0] = '\0';
  } else {
    std::memcpy(str, line.data(), line.size());
    str[line.size()] = '\0';
  }
  return str;
}

int take_line(void* user, const char* section, const char* name, const char* value) {
  auto& c = *static_cast<Chunk*>(user);
  c.raws.push_back({section, name, value ? std::optional<std::string>(value) : std::nullopt, c.line});
  return 1;  // bad lines are ours to report, each of them; inih would name only the first
}

// The name inih reads from a section line, or none when it reads none: the line alone with
// one key under it, so that the handler says which section the key went to.
std::optional<std::string> section_name(std::string_view header, int line) {
  const std::string probe = std::string(header) + "\n_=_\n";
  Chunk c;
  c.text = probe;
  c.first_line = line;
  if (ini_parse_stream(read_chunk_line, &c, take_line, &c) != 0 || !c.line_errors.empty() || c.raws.size() != 1 ||
      c.raws.front().section.empty())
    return std::nullopt;
  return c.raws.front().section;
}

}  // namespace

std::string config_directory(const Environment& env) {
  auto absolute = [&](const char* name) -> std::string {
    auto it = env.find(name);
    return it != env.end() && !it->second.empty() && it->second[0] == '/' ? it->second : std::string();
  };
  if (std::string xdg = absolute("XDG_CONFIG_HOME"); !xdg.empty()) return xdg + "/voxline";
  if (std::string home = absolute("HOME"); !home.empty()) return home + "/.config/voxline";
  return {};
}

std::string make_config_directory(const Environment& env, std::string& why) {
  const std::string dir = config_directory(env);
  if (dir.empty()) {
    why = "neither XDG_CONFIG_HOME nor HOME names a directory";
    return {};
  }
  if (int err = make_private_directory(dir)) {
    why = shown_path(dir, env) + ": " + errno_text(err);
    return {};
  }
  return dir;
}

void place_console_state_files(const Environment& env, RunOptions& run) {
  std::string why;
  run.state_dir = make_config_directory(env, why);
  run.state_dir_problem = why;
}

std::string shown_path(const std::string& path, const Environment& env) {
  auto it = env.find("HOME");
  if (it == env.end() || it->second.size() < 2 || it->second[0] != '/') return path;
  std::string home = it->second;
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  if (path.size() > home.size() && path.compare(0, home.size(), home) == 0 && path[home.size()] == '/')
    return "~" + path.substr(home.size());
  return path;
}

const ConfigSection* ConfigFile::find(std::string_view name) const {
  for (const ConfigSection& s : sections)
    if (s.name == name) return &s;
  return nullptr;
}

ConfigFile parse_config(std::string_view text, const std::string& shown) {
  // The reading this program wants of inih's choices: no continuation lines (an indented
  // line is a line of its own), a line without '=' given to us to report, comments after
  // " ;" in a value, a byte-order mark allowed.
  ini_allow_multiline = false;
  ini_allow_no_value = true;
  ini_allow_inline_comments = true;
  ini_allow_bom = true;
  ini_stop_on_first_error = false;

  ConfigFile out;
  out.shown_path = shown;
  std::vector<std::pair<int, std::string>> errors;
  auto section_of = [&](const std::string& name) -> ConfigSection& {
    for (ConfigSection& s : out.sections)
      if (s.name == name) return s;
    out.sections.push_back({name, {}, false});
    return out.sections.back();
  };

  std::size_t start = 0;
  int line = 1;
  while (start < text.size()) {
    // The chunk runs to the next section line.
    std::size_t end = start;
    int lines = 0;
    do {
      const std::size_t lf = text.find('\n', end);
      end = lf == std::string_view::npos ? text.size() : lf + 1;
      ++lines;
    } while (end < text.size() &&
             !is_section_line(text.substr(end, text.find('\n', end) - end), false));
    Chunk chunk;
    chunk.text = text.substr(start, end - start);
    chunk.first_line = line;
    ini_parse_stream(read_chunk_line, &chunk, take_line, &chunk);
    start = end;
    line += lines;
    for (auto& e : chunk.line_errors) errors.push_back(e);

    ConfigSection* section = nullptr;
    if (is_section_line(chunk.text, chunk.first_line == 1)) {
      const std::string_view header = chunk.text.substr(0, chunk.text.find('\n'));
      const std::optional<std::string> name = section_name(header, chunk.first_line);
      const bool header_refused = !chunk.line_errors.empty() && chunk.line_errors.front().first == chunk.first_line;
      // Under a bad section line the lines would go to no section, or to the one before it,
      // neither of which they were written for.
      if (!name || !printable(*name)) {
        if (!header_refused)
          errors.emplace_back(chunk.first_line,
                              !name ? quoted_value(header) + " is not a '[name]' line (the lines under it are left out)"
                                    : "a profile's name is letters, digits and signs, not " + quoted_value(*name) +
                                          " (the lines under it are left out)");
        continue;
      }
      // A section is one as soon as its line is there, even with no lines or only bad ones:
      // a start that asks for it learns that its lines are wrong rather than that it is missing.
      section = &section_of(*name);
      if (!chunk.line_errors.empty()) section->has_errors = true;
    }
    for (const Chunk::Raw& r : chunk.raws) {
      std::optional<std::string> wrong;
      if (!r.value)
        wrong = quoted_value(r.key) + " is not 'key = value'";
      else if (!section)
        wrong = quoted_value(r.key) + " comes before any [profile]";
      else
        wrong = check_entry(r.key, *r.value);
      if (wrong) {
        errors.emplace_back(r.line, *wrong);
        if (section) section->has_errors = true;
      } else {
        section->entries.push_back({r.key, *r.value, r.line});
      }
    }
  }
  std::stable_sort(errors.begin(), errors.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < errors.size(); ++i) {
    const std::string where = shown + ":" + std::to_string(errors[i].first) + ": ";
    if (i == MAX_MESSAGES) {
      out.messages.push_back(where + "and " + std::to_string(errors.size() - i) + " more bad lines from here on");
      break;
    }
    out.messages.push_back(where + errors[i].second);
  }
  return out;
}

ConfigFile load_config(const Environment& env) {
  const std::string dir = config_directory(env);
  if (dir.empty()) return {};
  const std::string path = dir + "/config";
  const std::string shown = shown_path(path, env);
  const SmallFile file = read_small_file(path, CONFIG_MAX_BYTES);
  if (file.error == ENOENT) return ConfigFile{shown, {}, {}};
  if (file.error == EFBIG)
    return ConfigFile{shown, {}, {shown + ": longer than " + std::to_string(CONFIG_MAX_BYTES) + " bytes; not read"}};
  if (file.error) return ConfigFile{shown, {}, {shown + ": " + errno_text(file.error)}};
  return parse_config(file.text, shown);
}

std::vector<std::string> profile_names(const ConfigFile& config) {
  std::vector<std::string> names;
  for (const ConfigSection& s : config.sections)
    if (s.name != "default") names.push_back(s.name);
  return names;
}

bool wants_config(const std::vector<std::string>& args) {
  for (const Argument& a : read_arguments(args))
    if (a.kind == Argument::Plain || a.name == "--profile" || a.name == "--list-profiles") return true;
  return false;
}

ProfileStart expand_profile(const ConfigFile& config, const std::vector<std::string>& args) {
  ProfileStart out{args, std::nullopt};
  const std::vector<Argument> read = read_arguments(args);
  std::optional<std::string> named;         // --profile NAME
  const Argument* first_plain = nullptr;
  for (const Argument& a : read) {
    // A --profile without its name, or a listing: the parser and main deal with those.
    if (a.name == "--list-profiles" || (a.kind == Argument::MissingValue && a.name == "--profile")) return out;
    if (a.kind == Argument::Value && a.name == "--profile") named = a.value;
    if (a.kind == Argument::Plain && !first_plain) first_plain = &a;
  }
  const std::string file = config.shown_path.empty() ? std::string("the config") : config.shown_path;
  const ConfigSection* profile = nullptr;
  bool device_given = false;
  if (named) {
    if (*named == "default")
      return {args, "'default' is no profile: [default] comes before every profile in " + file};
    profile = config.find(*named);
    if (!profile) return {args, "no profile " + quoted_value(*named) + " in " + file};
  } else if (first_plain && first_plain->value != "default" &&
             first_plain->value.find('/') == std::string::npos) {
    profile = config.find(first_plain->value);
    if (profile) out.args[first_plain->index] = "--profile=" + profile->name;
  }
  for (const Argument& a : read)
    if (a.kind == Argument::Plain && !(profile && !named && &a == first_plain)) device_given = true;

  // [default] only where the user asked for this way of starting: the program started
  // without a profile or a device keeps its own defaults whatever the file says.
  const ConfigSection* defaults = config.find("default");
  if (defaults && !profile && !device_given) defaults = nullptr;
  if (!profile && !defaults) return out;
  if (profile && profile->has_errors)
    return {args, "profile " + quoted_value(profile->name) + " not started: fix its lines above in " + file};
  if (defaults && defaults->has_errors)
    return {args, "not started: fix the lines of [default] above in " + file};

  std::vector<std::string> front;
  std::vector<std::pair<std::string, bool>> flags;  // in the order first set; the last value wins
  std::optional<std::string> device;
  for (const ConfigSection* s : {defaults, profile}) {
    if (!s) continue;
    for (const ConfigEntry& e : s->entries) {
      const KeyKind kind = keys().at(e.key);
      if (kind == KeyKind::Device) {
        device = e.value;
      } else if (kind == KeyKind::Flag) {
        auto it = std::find_if(flags.begin(), flags.end(), [&](const auto& f) { return f.first == e.key; });
        if (it == flags.end()) it = flags.insert(flags.end(), {e.key, false});
        it->second = *boolean(e.value);
      } else {
        front.push_back("--" + e.key + "=" + e.value);
      }
    }
  }
  for (const auto& [key, on] : flags)
    if (on) front.push_back("--" + key);
  // A device on the command line wins; two would be an error of the parser's.
  if (device && !device_given) front.push_back(*device);
  out.args.insert(out.args.begin(), front.begin(), front.end());
  return out;
}

}  // namespace vox
