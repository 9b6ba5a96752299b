#include <cstdlib>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/options.h"
#include "app/profiles.h"

extern char** environ;

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // A profile's options go in front of the user's own. A start with neither a plain argument
  // nor --profile never reads the file, so the program's own start stays as it is.
  vox::ConfigFile config;
  if (vox::wants_config(args)) {
    config = vox::load_config(env);
    // A bad line is left out and the rest loads; a start that would use it stops below.
    for (const std::string& m : config.messages) std::fprintf(stderr, "voxline: %s\n", m.c_str());
    vox::ProfileStart start = vox::expand_profile(config, args);
    if (start.usage_error) {
      std::fputs(vox::usage_error(*start.usage_error).c_str(), stderr);
      return 2;
    }
    args = std::move(start.args);
  }
  vox::Options options;
  if (auto err = vox::parse_options(args, env, options)) {
    std::fputs(vox::usage_error(*err).c_str(), stderr);
    return 2;
  }
  if (options.show_help) {
    std::fputs(vox::USAGE, stdout);
    return 0;
  }
  if (options.show_version) {
    std::fputs("VOXLINE III 3.0\n", stdout);
    return 0;
  }
  if (options.list_ports) return vox::list_ports();
  if (options.list_profiles) {
    for (const std::string& name : vox::profile_names(config)) std::printf("%s\n", name.c_str());
    return 0;
  }
  if (options.run.console) vox::place_console_state_files(env, options.run);
  return vox::run_app(options);
}
