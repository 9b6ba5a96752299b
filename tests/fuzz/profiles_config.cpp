// Fuzz target: the profiles' config file and the stage that puts a profile in front of the
// command line. The input is the config's text, a NUL, then command-line arguments one a
// line. Every message names a line of the file and holds no control character; every key
// kept is an option's; the arguments put in front are only options the parser knows (each
// whole in one argument) and at most one device; the user's own come after them unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/profiles.h"
#include "fuzz/fuzz_support.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

std::size_t line_count(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n';
  return n + (!text.empty() && text.back() != '\n');
}

bool printable(std::string_view s) {
  for (char c : s)
    if ((c >= 0 && c < 0x20) || c == 0x7f) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vox;
  const auto [text, rest] = fuzz::split_at_nul(fuzz::text_of(data, size));
  std::vector<std::string> args;
  for (std::size_t at = 0; at < rest.size();) {
    std::size_t lf = rest.find('\n', at);
    if (lf == std::string_view::npos) lf = rest.size();
    args.emplace_back(rest.substr(at, lf - at));
    at = lf + 1;
  }

  const ConfigFile config = parse_config(text, "cfg");
  const std::size_t lines = line_count(text);
  for (const std::string& m : config.messages) {
    require(m.rfind("cfg:", 0) == 0);
    const std::size_t colon = m.find(':', 4);
    require(colon != std::string::npos && colon > 4);
    const unsigned long line = std::strtoul(m.substr(4, colon - 4).c_str(), nullptr, 10);
    require(line >= 1 && line <= lines);
    require(printable(m));
  }
  for (const ConfigSection& s : config.sections) {
    require(!s.name.empty() && printable(s.name));
    for (const ConfigEntry& e : s.entries) {
      require(e.line >= 1 && static_cast<std::size_t>(e.line) <= lines);
      if (e.key == "device") continue;
      const Argument a = read_arguments({"--" + e.key}).front();
      require(a.kind == Argument::Flag || a.kind == Argument::MissingValue);
      require(e.key != "profile" && e.key != "help" && e.key != "list-profiles");
    }
  }
  for (const std::string& name : profile_names(config)) require(name != "default" && config.find(name));

  const ProfileStart start = expand_profile(config, args);
  if (start.usage_error) {
    require(start.args == args);
    return 0;
  }
  require(start.args.size() >= args.size());
  const std::size_t front = start.args.size() - args.size();
  int devices = 0;
  for (std::size_t i = 0; i < front; ++i) {
    const Argument a = read_arguments({start.args[i]}).front();
    require(a.kind == Argument::Flag || a.kind == Argument::Value || a.kind == Argument::Plain);
    require(a.name != "--profile" && a.name != "--list-profiles" && a.name != "--help");
    devices += a.kind == Argument::Plain;
  }
  require(devices <= 1);
  // Behind them the user's own, but for a profile's name given as a plain argument.
  int replaced = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& out = start.args[front + i];
    if (out == args[i]) continue;
    require(out == "--profile=" + args[i] && config.find(args[i]) && ++replaced == 1);
  }
  Options o;
  (void)parse_options(start.args, {}, o);
  return 0;
}
