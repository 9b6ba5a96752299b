#include <cstdlib>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/options.h"

extern char** environ;

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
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
  return vox::run_app(options);
}
