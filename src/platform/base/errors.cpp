/*
 * Maps errno values to the program's error codes, using the context where one errno means
 * different things for a tty, a printer or a disk; throw_errno wraps the result in a DeviceError.
 */
#include "platform/base/errors.h"

#include <cerrno>
#include <cstring>

namespace vox {

int error_code_from_errno(int err, ErrnoContext ctx) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return ctx == ErrnoContext::Tty ? ERR_DEVICE_UNAVAILABLE : ERR_FILE_NOT_FOUND;
    case ENXIO:
    case ENODEV:
      // 68 is the missing serial port (the program gives up); on a disk it is a drive
      // that is not there.
      return (ctx == ErrnoContext::File || ctx == ErrnoContext::Directory) ? ERR_DISK_NOT_READY
                                                                           : ERR_DEVICE_UNAVAILABLE;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ctx == ErrnoContext::Printer ? ERR_OUT_OF_PAPER : ERR_DISK_FULL;
    case EROFS:
    case EACCES:
    case EPERM:
      return ctx == ErrnoContext::Tty ? ERR_DEVICE_UNAVAILABLE : ERR_WRITE_PROTECTED;
    case EMFILE:
    case ENFILE:
      return ERR_TOO_MANY_FILES;
    case ENAMETOOLONG:
    case EINVAL:
    case EISDIR:
    case ELOOP:
    case EILSEQ:
      return ERR_BAD_FILE_NAME;
    case EEXIST:
      return ERR_FILE_EXISTS;
    case EBUSY:
    // EAGAIN is the same number as EWOULDBLOCK on Linux, so it lands here too; a separate case for
    // it would not compile.
    case EWOULDBLOCK:
      return ctx == ErrnoContext::Tty ? ERR_DEVICE_UNAVAILABLE : ERR_DEVICE_TIMEOUT;
    case ETIMEDOUT:
      return ERR_DEVICE_TIMEOUT;
    case EPIPE:
    case ECONNRESET:
      return ctx == ErrnoContext::Printer ? ERR_DEVICE_FAULT : ERR_DEVICE_IO;
    case EIO:
      switch (ctx) {
        case ErrnoContext::Tty:
        case ErrnoContext::Socket:
          return ERR_DEVICE_IO;
        case ErrnoContext::Printer:
          return ERR_DEVICE_FAULT;
        default:
          return ERR_MEDIA_ERROR;
      }
    // Unlisted values differ from EIO only for File and Directory: ENOMEM gives 71 there, where
    // EIO gives 72.
    default:
      switch (ctx) {
        case ErrnoContext::Tty:
        case ErrnoContext::Socket:
          return ERR_DEVICE_IO;
        case ErrnoContext::Printer:
          return ERR_DEVICE_FAULT;
        default:
          return ERR_DISK_NOT_READY;
      }
  }
}

void throw_errno(int err, ErrnoContext ctx, const std::string& what) {
  // Takes err as an argument, so nothing called here can change the value being reported. ENOENT
  // on a File with what "open x" gives code 53 and "open x: No such file or directory".
  throw DeviceError(error_code_from_errno(err, ctx), what + ": " + std::strerror(err));
}

}  // namespace vox
