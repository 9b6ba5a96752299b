/*
 * Keeps one file open for writing at its end, leaving it to DosFiles to turn the DOS name into a
 * host path. Both ways of opening drop the previous file first, then record the name and error
 * context that later failures are reported with. Each write first draws on the failure counter of
 * that DosFiles, so an injected failure strikes here too.
 */
#include "platform/files/append_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vox {

void AppendFile::open(DosFiles& files, std::string_view name, ErrnoContext ctx) {
  // The old file is closed while name_ and ctx_ still describe it, so a failed close is reported
  // under its own name.
  close();
  fd_ = UniqueFd(files.open_append(files.resolve(name), name));
  files_ = &files;
  name_ = name;
  ctx_ = ctx;
}

void AppendFile::create_new(DosFiles& files, std::string_view name) {
  close();
  const DosFiles::Resolved r = files.resolve(name);
  if (r.exists) throw DeviceError(ERR_FILE_EXISTS, std::string(name) + ": file already exists");
  // O_EXCL also refuses a dangling link, whose target would be created outside our sight.
  UniqueFd fd(::open(r.entry.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
  if (!fd) {
    if (errno == EEXIST) throw DeviceError(ERR_FILE_EXISTS, std::string(name) + ": file already exists");
    throw_errno(errno, ErrnoContext::File, std::string(name));
  }
  fd_ = std::move(fd);
  files_ = &files;
  name_ = name;
  ctx_ = ErrnoContext::File;
}

void AppendFile::write(std::string_view bytes) {
  if (!fd_) throw DeviceError(ERR_BAD_FILE_NUMBER, "file is not open");
  files_->take_injected_failure();
  if (int err = write_all(fd_.get(), bytes)) throw_errno(err, ctx_, name_);
}

std::uint64_t AppendFile::size() const {
  if (!fd_) throw DeviceError(ERR_BAD_FILE_NUMBER, "file is not open");
  struct stat st;
  if (::fstat(fd_.get(), &st) != 0) throw_errno(errno, ctx_, name_);
  return static_cast<std::uint64_t>(st.st_size);
}

void AppendFile::truncate(std::uint64_t length) {
  if (!fd_) throw DeviceError(ERR_BAD_FILE_NUMBER, "file is not open");
  // The descriptor was opened with O_APPEND, so the next write lands at the new end without a
  // seek.
  while (::ftruncate(fd_.get(), static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) throw_errno(errno, ctx_, name_);
  }
}

void AppendFile::close() {
  files_ = nullptr;
  if (int err = fd_.close_checked()) throw_errno(err, ctx_, name_);
}

}  // namespace vox
