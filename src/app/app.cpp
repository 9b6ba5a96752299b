#include "app/app.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "core/program.h"
#include "core/recovery.h"
#include "platform/base/poll_waiter.h"
#include "platform/console/ncurses_console.h"
#include "platform/files/host_printer.h"
#include "platform/files/session_log.h"
#include "platform/modem/modem_backend.h"
#include "platform/modem/rfc2217_backend.h"
#include "platform/modem/socket_backend.h"
#include "platform/modem/ssh_line.h"
#include "platform/modem/text_lines.h"
#include "platform/serial/auto_device.h"
#include "platform/serial/port_list.h"
#include "platform/serial/tty_backend.h"
#include "session/startup.h"

namespace vox {

int run_app(const Options& o) {
  std::error_code ec;
  std::string start_dir = std::filesystem::current_path(ec).string();
  if (ec) start_dir = ".";
  DriveMap drives = DosFiles::default_drive_map(start_dir);
  for (const auto& [letter, dir] : o.drives) drives[letter] = dir;

  SystemClock clock;
  NcursesConsole console(clock);
  Screen screen;
  DosFiles files(drives, 'C');
  HostPrinter printer(files, o.printers);
  ModemOptions modem_options;
  modem_options.phonebook_path = o.phonebook;
  modem_options.pace_receive = o.pace_modem;
  TtyLineOptions tty_options;
  tty_options.rts_cts_flow = o.flow == FlowControl::RtsCts;
  tty_options.dtr_on = o.dtr_on;
  tty_options.rts_on = o.rts_on;
  tty_options.keep_lines_on_close = o.keep_dtr;
  if (o.rs485)
    tty_options.rs485 = Rs485Options{static_cast<unsigned>(std::max(o.rs485_delay_before_ms, 0)),
                                     static_cast<unsigned>(std::max(o.rs485_delay_after_ms, 0))};
  SerialLine line([&](int port) -> std::unique_ptr<LineBackend> {
    if (port == 1 && o.run.auto_device) return std::make_unique<AutoTtyBackend>(o.dev_dir, tty_options);
    const std::string& dev = port == 1 ? o.com1 : o.com2;
    if (auto ssh = parse_ssh_url(dev)) return std::make_unique<SshLineBackend>(dev, *ssh);
    if (dev == "modem") return std::make_unique<ModemBackend>(clock, modem_options);
    if (dev.empty() || dev == "none") return nullptr;
    if (auto socket = parse_socket_target(dev)) return std::make_unique<SocketBackend>(*socket, clock);
    if (auto remote = parse_rfc2217_target(dev))
      return std::make_unique<Rfc2217Backend>(*remote, clock, Rfc2217Options{tty_options.rts_cts_flow, o.dtr_on, o.rts_on});
    return std::make_unique<TtyBackend>(dev, tty_options);
  });
  // Refused before the screen is taken: the user asked for a log and must not find out
  // later that there is none.
  SessionLog log(clock, o.log_timestamps);
  if (!o.log_file.empty()) {
    if (auto err = log.open(o.log_file)) {
      std::fprintf(stderr, "voxline: cannot open the log file %s: %s\n", o.log_file.c_str(), err->c_str());
      return 1;
    }
    line.set_tap([&](std::string_view bytes) { log.write(bytes); });
  }
  // The phone book is read again at every dial, so it can be edited meanwhile; one that
  // cannot be read at all is a mistyped name, which would otherwise show only as NO
  // CARRIER for every number in it.
  if (!o.phonebook.empty() && !text_file_readable(o.phonebook)) {
    std::fprintf(stderr, "voxline: cannot read the phone book %s\n", o.phonebook.c_str());
    return 1;
  }
  PollWaiter waiter(clock, console, line, [&] { return console.paint_before_wait(clock.now_ms(), screen); });
  Speaker speaker(clock, waiter, console);
  Devices dev{line, console, screen, speaker, printer, files, clock, waiter,
              [&] { console.paint_if_due(clock.now_ms(), screen); }};
  Program program(dev);
  // The program's part of the options, whole: start-up reads it, nothing resets it.
  program.run = o.run;
  if (log.is_open()) program.run.log = &log;

  try {
    console.start();
  } catch (const DeviceError& e) {
    std::fprintf(stderr, "voxline: %s\n", e.detail().c_str());
    return 1;
  }
  int status;
  try {
    status = run_program(program);
    console.paint(screen);
  } catch (const TerminalLost& e) {
    // The user's terminal hung up: nobody is left to talk to. Hang up the line too.
    program.exit_report = e.what();
    status = 1;
  } catch (const TerminationRequested& e) {
    // A signal asked us to end: leave as the exit command does, files and line closed.
    close_all_files(program);
    program.exit_report = e.what();
    status = 128 + e.signal_number();
  }
  line.close();
  console.stop();
  if (!program.exit_report.empty()) std::fprintf(stderr, "voxline: %s\n", program.exit_report.c_str());
  return status;
}

int list_ports() {
  const std::string text = format_port_list(list_serial_ports());
  std::fputs(text.c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace vox
