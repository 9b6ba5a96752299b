#include "app/options.h"

#include <cctype>

namespace vox {

const char* const USAGE =
    "usage: voxline [options]\n"
    "  --com1=DEV       the device behind COM1: a serial device or pty path, or 'modem'\n"
    "                   for the built-in modem that dials telnet hosts (default: modem)\n"
    "  --com2=DEV       the device behind COM2: (default: none)\n"
    "  --lpt1=TARGET    where printer output goes: a file, or |command (default: lpt1.prn)\n"
    "  --lpt2=, --lpt3= the same for LPT2: and LPT3:\n"
    "  --drive=X:DIR    drive letter X stands for directory DIR (A:, B:, C: default to the\n"
    "                   directory the program starts in)\n"
    "  --phonebook=FILE numbers the built-in modem looks up: lines 'number = host:port'\n"
    "  --pace           the built-in modem delivers received data at the line speed\n"
    "  --help, --version\n"
    "Environment: VOXLINE_COM1, VOXLINE_COM2, VOXLINE_LPT1, VOXLINE_PHONEBOOK.\n";

std::optional<std::string> parse_options(const std::vector<std::string>& args,
                                         const std::map<std::string, std::string>& env, Options& o) {
  auto from_env = [&](const char* name, std::string& field) {
    auto it = env.find(name);
    if (it != env.end() && !it->second.empty()) field = it->second;
  };
  from_env("VOXLINE_COM1", o.com1);
  from_env("VOXLINE_COM2", o.com2);
  from_env("VOXLINE_PHONEBOOK", o.phonebook);
  std::string lpt1;
  from_env("VOXLINE_LPT1", lpt1);
  if (!lpt1.empty()) o.printers["LPT1:"] = lpt1;

  for (const std::string& a : args) {
    auto value_of = [&](const std::string& prefix, std::string& field) {
      if (a.rfind(prefix, 0) != 0) return false;
      field = a.substr(prefix.size());
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      o.show_help = true;
    } else if (a == "--version") {
      o.show_version = true;
    } else if (a == "--pace") {
      o.pace_modem = true;
    } else if (value_of("--com1=", v)) {
      if (v.empty()) return "--com1 needs a device";
      o.com1 = v;
    } else if (value_of("--com2=", v)) {
      if (v.empty()) return "--com2 needs a device";
      o.com2 = v;
    } else if (a.rfind("--lpt", 0) == 0 && a.size() > 7 && a[5] >= '1' && a[5] <= '3' && a[6] == '=') {
      if (a.size() == 7) return "--lpt needs a file or |command";
      o.printers[std::string("LPT") + a[5] + ":"] = a.substr(7);
    } else if (value_of("--drive=", v)) {
      if (v.size() < 3 || !std::isalpha(static_cast<unsigned char>(v[0])) || v[1] != ':')
        return "--drive takes a letter, a colon and a directory, as in --drive=B:/home/me/files";
      o.drives[static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])))] = v.substr(2);
    } else if (value_of("--phonebook=", v)) {
      o.phonebook = v;
    } else {
      return "unknown option: " + a;
    }
  }
  return std::nullopt;
}

}  // namespace vox
