// The errno mapping as the files and the printer rely on it.
#include <cerrno>

#include <gtest/gtest.h>

#include "platform/base/errors.h"

namespace vox {
namespace {

TEST(ErrnoMapping, FileAndPrinterFailuresGetRecoverableCodes) {
  struct Case {
    int err;
    ErrnoContext ctx;
    int code;
  } cases[] = {
      {ENOENT, ErrnoContext::File, ERR_FILE_NOT_FOUND},
      {ENOSPC, ErrnoContext::File, ERR_DISK_FULL},
      {EFBIG, ErrnoContext::File, ERR_DISK_FULL},
      {EROFS, ErrnoContext::File, ERR_WRITE_PROTECTED},
      {EACCES, ErrnoContext::File, ERR_WRITE_PROTECTED},
      {EMFILE, ErrnoContext::File, ERR_TOO_MANY_FILES},
      {ENAMETOOLONG, ErrnoContext::File, ERR_BAD_FILE_NAME},
      {EIO, ErrnoContext::File, ERR_MEDIA_ERROR},
      // 68 makes the program quit for want of a serial port: never for a disk.
      {ENXIO, ErrnoContext::File, ERR_DISK_NOT_READY},
      {ENODEV, ErrnoContext::Directory, ERR_DISK_NOT_READY},
      {ENXIO, ErrnoContext::Tty, ERR_DEVICE_UNAVAILABLE},
      {ENOSPC, ErrnoContext::Printer, ERR_OUT_OF_PAPER},
      {EPIPE, ErrnoContext::Printer, ERR_DEVICE_FAULT},
      {ETIMEDOUT, ErrnoContext::Printer, ERR_DEVICE_TIMEOUT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_code_from_errno(c.err, c.ctx), c.code) << "errno " << c.err;
  }
}

}  // namespace
}  // namespace vox
