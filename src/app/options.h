#pragma once
// Command-line options and environment variables of the program.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vox {

struct Options {
  std::string com1 = "modem";  // a device path, "modem" (the built-in modem) or "none"
  std::string com2 = "none";
  std::map<std::string, std::string> printers;  // "LPT1:" -> file or "|command"
  std::map<char, std::string> drives;           // 'B' -> host directory
  std::string phonebook;
  bool pace_modem = false;
  bool show_help = false;
  bool show_version = false;
};

// Parses argv (without argv[0]) over the environment's VOXLINE_COM1, VOXLINE_COM2,
// VOXLINE_LPT1 and VOXLINE_PHONEBOOK. Returns an error text for a bad option.
std::optional<std::string> parse_options(const std::vector<std::string>& args,
                                         const std::map<std::string, std::string>& env, Options& out);

extern const char* const USAGE;

}  // namespace vox
