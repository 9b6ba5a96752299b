#pragma once
// Command-line options and environment variables of the program.
#include <map>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_options.h"

namespace vox {

enum class FlowControl { Xon, None, RtsCts };

struct Options {
  // The devices, which the program builds once before start-up from these.
  std::string com1 = "modem";  // a device path, "modem" (the built-in modem) or "none"
  std::string com2 = "none";
  std::map<std::string, std::string> printers;  // "LPT1:" -> file or "|command"
  std::map<char, std::string> drives;           // 'B' -> host directory
  std::string phonebook;
  bool pace_modem = false;
  FlowControl flow = FlowControl::Xon;
  bool dtr_on = true, rts_on = true;
  bool keep_dtr = false;  // closing the line does not drop DTR and RTS
  std::string log_file;
  bool log_timestamps = false;
  // RS-485 half duplex through the serial driver; each delay -1 when not given (0 then).
  bool rs485 = false;
  int rs485_delay_before_ms = -1, rs485_delay_after_ms = -1;
  // Where --auto looks for serial devices; VOXLINE_DEV_DIR stands in for it in the tests.
  std::string dev_dir = "/dev";

  bool show_help = false;
  bool show_version = false;
  bool list_ports = false;
  std::string profile;         // the profile this run was started with (app/profiles.h)
  bool list_profiles = false;  // --list-profiles: the profiles' names, for shell completion

  // What the program does differently this run, parsed straight into the one object that
  // the program keeps for the whole run and start-up reads. Its default line goes over the
  // stored defaults and reaches voxline.def only when the user makes settings permanent; a
  // speed without a frame means 8N1.
  RunOptions run;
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

// The long name of every option the parser takes ("--com1", ...), for the tests that hold
// each of them to what it must do.
std::vector<std::string> option_names();

// How parse_options reads each argument, without acting on it: for the stage in front of
// it that puts a profile's options before the user's own (app/profiles.h).
struct Argument {
  enum Kind { Plain, Flag, Value, MissingValue, Unknown } kind;
  std::string name;   // the option's long name ("--baud" for -b too); empty for a plain one
  std::string value;  // a value option's value, or the plain argument
  std::size_t index;  // where it starts in args
};
std::vector<Argument> read_arguments(const std::vector<std::string>& args);

// A value as the messages show it: in quotes, anything not printable as \xNN, so a stray
// control character cannot act on the user's terminal.
std::string quoted_value(std::string_view v);

}  // namespace vox
