#include "platform/files/append_file.h"

namespace vox {

void AppendFile::open(DosFiles& files, std::string_view name, ErrnoContext ctx) {
  close();
  fd_ = UniqueFd(files.open_append(files.resolve(name), name));
  files_ = &files;
  name_ = name;
  ctx_ = ctx;
}

void AppendFile::write(std::string_view bytes) {
  if (!fd_) throw DeviceError(ERR_BAD_FILE_NUMBER, "file is not open");
  files_->take_injected_failure();
  if (int err = write_all(fd_.get(), bytes)) throw_errno(err, ctx_, name_);
}

void AppendFile::close() {
  files_ = nullptr;
  if (int err = fd_.close_checked()) throw_errno(err, ctx_, name_);
}

}  // namespace vox
