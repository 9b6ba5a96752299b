#pragma once
// The program context: its state and the devices it reaches the machine through. Commands
// are free functions that take it by reference; tests build one on the simulated platform.
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "core/program_state.h"
#include "core/run_options.h"
#include "core/settings.h"
#include "platform/base/clock.h"
#include "platform/base/history.h"
#include "platform/base/key_input.h"
#include "platform/base/printer.h"
#include "platform/base/screen.h"
#include "platform/base/speaker.h"
#include "platform/base/waiter.h"
#include "platform/files/append_file.h"
#include "platform/files/dos_files.h"
#include "platform/files/record_file.h"
#include "platform/serial/serial_line.h"

namespace vox {

struct Devices {
  SerialLine& line;
  KeyInput& keys;
  Screen& screen;
  Speaker& speaker;
  Printer& printer;
  DosFiles& files;
  Clock& clock;
  Waiter& waiter;
  // Paints the host screen if a frame is due; called from loops that stay busy for long
  // (a fast stream) so the user still sees progress. May be empty.
  std::function<void()> frame;
};

inline constexpr int FUNCTION_KEYS = 40;
inline constexpr int ALT_NUMBER_KEYS = 10;
using FunctionKeyTable = std::array<std::string, FUNCTION_KEYS>;
using AltNumberKeys = std::array<std::string, ALT_NUMBER_KEYS>;

struct Program;
struct RecoveryTable;

// Commands one area runs on behalf of another. The command areas do not know each other;
// the session fills these in before the terminal runs.
struct CommandHooks {
  // The communications parameters menu, run from the manual dial (comm_menu_from_dialing set).
  void (*line_parameters_menu)(Program&) = nullptr;
  // The recovery's whole table: core's rows and every area's (core/recovery_table.h).
  const RecoveryTable* recovery_table = nullptr;
};

// Working state a command keeps between passes of the terminal loop. The command defines
// it; the program only holds it while the command runs.
struct CommandWork {
  virtual ~CommandWork() = default;
};

struct Program {
  explicit Program(Devices& d) : dev(d) {}
  Devices& dev;
  ProgramState st;
  SettingsTable settings;
  FunctionKeyTable function_keys;
  AltNumberKeys alt_keys;
  CommandHooks hooks;
  RunOptions run;
  // The rows that scrolled off the top of the remote's area (run.scrollback lines); kept
  // across a restart, like the run's options.
  History history;
  // The program's open files: the capture of a receive and the file being transmitted.
  std::unique_ptr<AppendFile> capture;
  std::unique_ptr<RecordFile> transmit_file;
  // The state directory's own files when the run keeps them apart (core/state_files.h).
  std::unique_ptr<DosFiles> state_files;
  // The counters of a text transmit while one runs.
  std::unique_ptr<CommandWork> transmit_work;
  // The ANSI engine and the UTF-8 decoder while either is in use (the session's).
  std::unique_ptr<CommandWork> received_display;
  // The history view while it is open (the session's).
  std::unique_ptr<CommandWork> history_view;
  // The bytes ZMODEM auto-start holds back while it cannot yet tell a sender's header.
  std::unique_ptr<CommandWork> zmodem_autostart;
  // Typed bytes waiting for their time when the run paces what is typed (the session's).
  std::unique_ptr<CommandWork> typed_output;
  // What to tell the user on the host terminal once the screen is restored.
  std::string exit_report;
  // The operating system's words for the last failure the recovery handled.
  std::string last_failure_detail;
};

// Thrown to end the program: by the exit command, a missing serial port, or a failure the
// recovery cannot handle. Caught only by the program's outermost frame.
struct ProgramExit {
  int status;
  std::string report;  // said on the host terminal after the screen is restored
};

}  // namespace vox
