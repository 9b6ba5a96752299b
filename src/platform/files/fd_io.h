#pragma once
// Small descriptor helpers shared by the files and the printer.
#include <string_view>

namespace vox {

// Owns one descriptor; closes it on destruction (errors there are ignored: a caller that
// cares about the close result calls close_checked first).
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  int release() noexcept;
  void reset() noexcept;
  // Closes now; returns 0 or the errno of close(2). The descriptor is gone either way.
  int close_checked() noexcept;

 private:
  int fd_ = -1;
};

// Writes every byte (retrying short writes and EINTR). Returns 0 or the errno of the
// failing write. SIGPIPE is held back for the duration, so a reader that went away shows
// up as EPIPE here instead of killing the program; the process-wide disposition of the
// signal is left alone. On a non-blocking descriptor that stays full for timeout_ms
// (negative: no limit) the result is ETIMEDOUT.
int write_all(int fd, std::string_view bytes, int timeout_ms = -1) noexcept;

// The same at a file offset (pwrite), for record files.
int pwrite_all(int fd, std::string_view bytes, long long offset) noexcept;

}  // namespace vox
