#pragma once
// Error codes reported by every device and file operation, and the one exception type
// that carries them to the recovery routine. The numbers are the program's historic ones:
// the recovery table, the messages and the users' habits all speak them.
#include <exception>
#include <string>

namespace vox {

enum ErrorCode : int {
  ERR_ILLEGAL_FUNCTION = 5,
  ERR_OUT_OF_MEMORY = 7,
  ERR_DEVICE_TIMEOUT = 24,
  ERR_DEVICE_FAULT = 25,
  ERR_OUT_OF_PAPER = 27,
  ERR_INTERNAL = 51,
  ERR_BAD_FILE_NUMBER = 52,
  ERR_FILE_NOT_FOUND = 53,
  ERR_BAD_FILE_MODE = 54,
  ERR_FILE_ALREADY_OPEN = 55,
  ERR_DEVICE_IO = 57,
  ERR_FILE_EXISTS = 58,
  ERR_DISK_FULL = 61,
  ERR_INPUT_PAST_END = 62,
  ERR_BAD_RECORD_NUMBER = 63,
  ERR_BAD_FILE_NAME = 64,
  ERR_TOO_MANY_FILES = 67,
  ERR_DEVICE_UNAVAILABLE = 68,
  ERR_COMM_OVERFLOW = 69,
  ERR_WRITE_PROTECTED = 70,
  ERR_DISK_NOT_READY = 71,
  ERR_MEDIA_ERROR = 72,
};

// Location number of a failure. Platform code never knows where in the program it was
// called from; it throws with SITE_UNKNOWN and the caller stamps the site (see
// core/failure.h). Only ordering and the named sites matter.
using SiteNumber = int;
inline constexpr SiteNumber SITE_UNKNOWN = 0;

class DeviceError : public std::exception {
 public:
  explicit DeviceError(int code, std::string detail = {}, SiteNumber site = SITE_UNKNOWN)
      : code_(code), site_(site), detail_(std::move(detail)) {}
  int code() const noexcept { return code_; }
  SiteNumber site() const noexcept { return site_; }
  void set_site(SiteNumber s) noexcept { site_ = s; }
  // What the operating system said, for the user's benefit in fatal reports only.
  const std::string& detail() const noexcept { return detail_; }
  const char* what() const noexcept override { return detail_.c_str(); }

 private:
  int code_;
  SiteNumber site_;
  std::string detail_;
};

// What kind of object an errno came from decides a few mappings (EIO on a tty is a line
// error; on a disk it is a media error).
enum class ErrnoContext { File, Directory, Tty, Printer, Socket };

// The single place where errno values become error codes.
int error_code_from_errno(int err, ErrnoContext ctx);

// Throws DeviceError with the mapped code and a detail built from what and strerror.
[[noreturn]] void throw_errno(int err, ErrnoContext ctx, const std::string& what);

}  // namespace vox
