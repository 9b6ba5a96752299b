#pragma once
// The printer on a Linux host. Device names map through configuration to a host file
// (appended to) or to "|command", a shell command the user configured that gets the
// output on its input (running it is the point). LPT1: to LPT3: print to lpt1.prn to
// lpt3.prn in the working directory unless configured; any other name is a DOS file name
// on the drives. Failures: 24 device timeout (the device or command takes nothing for the
// timeout), 25 device fault (the command died or failed), 27 out of paper (the disk under
// a printer file is full), 68 device unavailable (a configured target cannot be opened),
// the file codes for a DOS file name, 52 when writing while closed, 5 for a width out of
// range.
#include <map>
#include <string>
#include <string_view>

#include "platform/base/printer.h"
#include "platform/files/append_file.h"
#include "platform/files/dos_files.h"
#include "platform/files/fd_io.h"
#include "platform/files/print_pipe.h"

namespace vox {

class HostPrinter final : public Printer {
 public:
  static constexpr int DEFAULT_TIMEOUT_MS = 30000;

  // targets: device name ("LPT1:", either case) to a host path or "|command".
  // `files` must outlive the printer.
  explicit HostPrinter(DosFiles& files, std::map<std::string, std::string> targets = {},
                       int timeout_ms = DEFAULT_TIMEOUT_MS);
  ~HostPrinter() override;

  // Closes a device still open first. Each open starts at column 1.
  void open(std::string_view device) override;
  // A CR LF after every n characters on that device (0 or 255: no limit); remembered per
  // device, also for one not open yet. 5 for n outside 0 to 255.
  void set_width(std::string_view device, int n) override;
  // Every CR goes out followed by LF.
  void write(std::string_view text) override;
  // Waits for a print command to finish; 25 when it failed.
  void close() override;
  bool is_open() const override { return kind_ != Kind::NONE; }

 private:
  enum class Kind { NONE, HOST_FILE, COMMAND, DOS_FILE };

  void emit(std::string_view bytes);
  int width_of_open_device() const;

  DosFiles& files_;
  std::map<std::string, std::string> targets_;
  std::map<std::string, int> widths_;
  int timeout_ms_;

  Kind kind_ = Kind::NONE;
  std::string device_;
  int column_ = 0;
  UniqueFd host_file_;
  PrintPipe command_;
  AppendFile dos_file_;
};

}  // namespace vox
