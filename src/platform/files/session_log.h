#pragma once
// The session log: every byte received from the line, appended to a plain host file as it
// came (no stripping, no padding), optionally with the wall time at the start of each line.
// A write that fails (a full disk, a removed medium) stops the log for good; the program
// goes on and is told once.
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/clock.h"
#include "platform/files/fd_io.h"

namespace vox {

class SessionLog {
 public:
  SessionLog(Clock& clock, bool timestamps) : clock_(clock), timestamps_(timestamps) {}

  // Opens path for appending, creating it (mode 0666 less the umask). Returns the system's
  // words for the failure, or nullopt when open.
  std::optional<std::string> open(const std::string& path);
  bool is_open() const { return static_cast<bool>(fd_); }
  const std::string& path() const { return path_; }

  // Appends bytes; with timestamps every line starts "YYYY-MM-DDTHH:MM:SS.mmm " (local
  // time), the first one included, each one written when its first byte arrives.
  void write(std::string_view bytes);

  // The reason the log stopped, handed out once.
  std::optional<std::string> take_stop_notice();

 private:
  std::string stamp();

  Clock& clock_;
  bool timestamps_;
  UniqueFd fd_;
  std::string path_;
  bool at_line_start_ = true;
  std::optional<std::string> stop_notice_;
  std::string out_;  // reused for each write
};

}  // namespace vox
