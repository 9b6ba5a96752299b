/*
 * Appends received bytes to a host file, adding a time stamp at each line start when asked. A
 * failed write stores the reason and closes the descriptor, so later writes return at once.
 */
#include "platform/files/session_log.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vox {

std::optional<std::string> SessionLog::open(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return std::string(std::strerror(errno));
  fd_ = UniqueFd(fd);
  path_ = path;
  at_line_start_ = true;
  return std::nullopt;
}

std::string SessionLog::stamp() {
  int ms = 0;
  std::tm t = clock_.local_time_ms(ms);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d ", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ms);
  return buf;
}

void SessionLog::write(std::string_view bytes) {
  if (!fd_ || bytes.empty()) return;
  std::string_view out = bytes;
  if (timestamps_) {
    out_.clear();
    for (char c : bytes) {
      // "a\nb" gets a stamp before a and before b. After a final newline the flag stays set, and
      // the next call's first byte gets the stamp.
      if (at_line_start_) out_ += stamp();
      out_.push_back(c);
      at_line_start_ = c == '\n';
    }
    out = out_;
  }
  if (int err = write_all(fd_.get(), out); err != 0) {
    stop_notice_ = std::string(std::strerror(err));
    fd_.reset();
  }
}

std::optional<std::string> SessionLog::take_stop_notice() {
  std::optional<std::string> n;
  n.swap(stop_notice_);
  return n;
}

}  // namespace vox
