#include "platform/files/record_file.h"

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/errors.h"

namespace vox {

void RecordFile::open(DosFiles& files, std::string_view name, bool create_if_missing) {
  open_with(files, name, create_if_missing ? O_CREAT : 0);
}

void RecordFile::create(DosFiles& files, std::string_view name) {
  open_with(files, name, O_CREAT | O_TRUNC);
}

void RecordFile::open_with(DosFiles& files, std::string_view name, int flags) {
  close();
  DosFiles::Resolved r = files.resolve(name);
  if (r.exists || !(flags & O_CREAT)) DosFiles::require_regular(r, name);
  UniqueFd fd(::open(r.target.c_str(), O_RDWR | O_CLOEXEC | flags, 0666));
  bool read_only = false;
  if (!fd && (errno == EACCES || errno == EROFS || errno == EPERM) && r.exists &&
      !(flags & O_TRUNC)) {
    // A protected disk can still be read; writing reports it.
    fd = UniqueFd(::open(r.target.c_str(), O_RDONLY | O_CLOEXEC));
    read_only = true;
  }
  if (!fd) throw_errno(errno, ErrnoContext::File, std::string(name));
  files_ = &files;
  fd_ = std::move(fd);
  name_ = name;
  read_only_ = read_only;
}

void RecordFile::require_open() const {
  if (!fd_) throw DeviceError(ERR_BAD_FILE_NUMBER, "record file is not open");
}

void RecordFile::require_record(int n) {
  if (n < 1) throw DeviceError(ERR_BAD_RECORD_NUMBER, "record " + std::to_string(n));
}

std::string RecordFile::read(int n) const {
  require_open();
  require_record(n);
  std::string out(RECORD_SIZE, '\0');
  const long long base = static_cast<long long>(n - 1) * RECORD_SIZE;
  size_t done = 0;
  while (done < out.size()) {
    ssize_t got = ::pread(fd_.get(), out.data() + done, out.size() - done,
                          static_cast<off_t>(base + static_cast<long long>(done)));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno, ErrnoContext::File, name_);
    }
    if (got == 0) break;  // end of file: the rest stays NUL
    done += static_cast<size_t>(got);
  }
  return out;
}

std::string RecordFile::read_bytes(std::uint64_t offset, std::size_t n) const {
  require_open();
  std::string out(n, '\0');
  size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(fd_.get(), out.data() + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno, ErrnoContext::File, name_);
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  out.resize(done);
  return out;
}

void RecordFile::write(int n, std::string_view data) {
  require_open();
  require_record(n);
  files_->take_injected_failure();
  if (read_only_) throw DeviceError(ERR_WRITE_PROTECTED, name_ + ": write protected");
  std::string record(data.substr(0, RECORD_SIZE));
  record.resize(RECORD_SIZE, '\0');
  const long long base = static_cast<long long>(n - 1) * RECORD_SIZE;
  if (int err = pwrite_all(fd_.get(), record, base)) throw_errno(err, ErrnoContext::File, name_);
}

void RecordFile::write_records(int n, std::string_view data) {
  if (data.size() <= static_cast<std::size_t>(RECORD_SIZE)) return write(n, data);
  require_open();
  require_record(n);
  files_->take_injected_failure();
  if (read_only_) throw DeviceError(ERR_WRITE_PROTECTED, name_ + ": write protected");
  std::string records(data);
  records.resize((data.size() + RECORD_SIZE - 1) / RECORD_SIZE * RECORD_SIZE, '\0');
  const long long base = static_cast<long long>(n - 1) * RECORD_SIZE;
  if (int err = pwrite_all(fd_.get(), records, base)) throw_errno(err, ErrnoContext::File, name_);
}

std::uint64_t RecordFile::size_bytes() const {
  require_open();
  struct stat st;
  if (::fstat(fd_.get(), &st) != 0) throw_errno(errno, ErrnoContext::File, name_);
  return static_cast<std::uint64_t>(st.st_size);
}

int RecordFile::record_count() const {
  const std::uint64_t count = (size_bytes() + RECORD_SIZE - 1) / RECORD_SIZE;
  return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

void RecordFile::close() {
  files_ = nullptr;
  read_only_ = false;
  if (int err = fd_.close_checked()) throw_errno(err, ErrnoContext::File, name_);
}

}  // namespace vox
