#pragma once
// Command-line options and environment variables of the program.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/program_state.h"
#include "core/run_options.h"

namespace vox {

enum class FlowControl { Xon, None, RtsCts };

struct Options {
  std::string com1 = "modem";  // a device path, "modem" (the built-in modem) or "none"
  std::string com2 = "none";
  std::map<std::string, std::string> printers;  // "LPT1:" -> file or "|command"
  std::map<char, std::string> drives;           // 'B' -> host directory
  std::string phonebook;
  bool pace_modem = false;
  bool show_help = false;
  bool show_version = false;
  bool list_ports = false;

  // This run's default line, over the stored defaults; written to voxline.def only when the
  // user makes settings permanent. A speed without a frame means 8N1.
  std::optional<long> baud;
  std::optional<std::string> frame;  // "8N1": data bits, parity letter, stop bits
  FlowControl flow = FlowControl::Xon;
  bool dtr_on = true, rts_on = true;
  bool keep_dtr = false;  // closing the line does not drop DTR and RTS

  CharMaps maps;
  bool reconnect = true;
  std::string log_file;
  bool log_timestamps = false;
  bool screen_timestamps = false;
  Emulation emulation = Emulation::Teletype;
  bool hex_view = false;
  Charset charset = Charset::Cp437;
  bool zmodem_autostart = true;
  bool zmodem_escape_all = false;
};

// Parses argv (without argv[0]) over the environment's VOXLINE_COM1, VOXLINE_COM2,
// VOXLINE_LPT1 and VOXLINE_PHONEBOOK. Every option that takes a value takes it as
// --name=VALUE or --name VALUE. Returns, for a bad option, a message that names it and
// the value it was given.
std::optional<std::string> parse_options(const std::vector<std::string>& args,
                                         const std::map<std::string, std::string>& env, Options& out);

// What a usage error prints: the message on one line and where to look, nothing that
// would scroll the message off a small screen.
std::string usage_error(const std::string& message);

extern const char* const USAGE;

}  // namespace vox
