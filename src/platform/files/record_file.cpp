#include "platform/files/record_file.h"

#include <cerrno>
#include <algorithm>
#include <climits>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/errors.h"

namespace vox {

namespace {
// What is held before it is written, and the space set aside at a time.
constexpr std::size_t GATHER_BYTES = 32 * 1024;
}  // namespace

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
  if (this != &other) {
    try {
      close();
    } catch (const DeviceError&) {
    }
    files_ = other.files_;
    fd_ = std::move(other.fd_);
    name_ = std::move(other.name_);
    read_only_ = other.read_only_;
    gather_ = other.gather_;
    held_ = std::move(other.held_);
    held_from_ = other.held_from_;
    reserved_to_ = other.reserved_to_;
    size_limit_ = other.size_limit_;
    other.gather_ = false;
    other.held_.clear();
    other.reserved_to_ = 0;
  }
  return *this;
}

RecordFile::~RecordFile() {
  try {
    close();
  } catch (const DeviceError&) {
  }
}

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
  gather_ = false;
  held_.clear();
  reserved_to_ = 0;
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
  write_held();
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
  write_held();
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
  put(static_cast<long long>(n - 1) * RECORD_SIZE, record);
}

void RecordFile::write_records(int n, std::string_view data) {
  if (data.size() <= static_cast<std::size_t>(RECORD_SIZE)) return write(n, data);
  require_open();
  require_record(n);
  files_->take_injected_failure();
  if (read_only_) throw DeviceError(ERR_WRITE_PROTECTED, name_ + ": write protected");
  std::string records(data);
  records.resize((data.size() + RECORD_SIZE - 1) / RECORD_SIZE * RECORD_SIZE, '\0');
  put(static_cast<long long>(n - 1) * RECORD_SIZE, records);
}

void RecordFile::gather_writes() {
  require_open();
  gather_ = !read_only_;
  // Space set aside does not count against a limit on file sizes: bytes held past it
  // would fail only when written out, so they go straight to the file instead.
  rlimit lim{};
  size_limit_ = (::getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
                    ? static_cast<long long>(lim.rlim_cur)
                    : LLONG_MAX;
}

void RecordFile::put(long long offset, std::string_view bytes) {
  if (gather_) {
    if (!held_.empty() && offset != held_from_ + static_cast<long long>(held_.size())) write_held();
    const long long end = offset + static_cast<long long>(bytes.size());
    if (end > size_limit_) {
      gather_ = false;
      write_held();
    } else if (end > reserved_to_) {
      // Set the space aside before holding anything in it. Where the drive cannot (it is
      // full, or its file system does not know how), gathering stops and this write and
      // every one after it go straight to the file, failing where they always did.
      const long long from = std::max(offset, reserved_to_);
      const auto want = std::min(std::max<long long>(static_cast<long long>(GATHER_BYTES), end - from),
                                 size_limit_ - from);
      if (::fallocate(fd_.get(), FALLOC_FL_KEEP_SIZE, from, want) == 0) {
        reserved_to_ = from + want;
      } else {
        gather_ = false;
        write_held();
      }
    }
    if (gather_) {
      if (held_.empty()) held_from_ = offset;
      held_.append(bytes);
      if (held_.size() >= GATHER_BYTES) write_held();
      return;
    }
  }
  if (int err = pwrite_all(fd_.get(), bytes, offset)) throw_errno(err, ErrnoContext::File, name_);
}

// A write that fails is not tried again with the same bytes.
void RecordFile::write_held() const {
  if (held_.empty()) return;
  std::string out;
  out.swap(held_);
  if (int err = pwrite_all(fd_.get(), out, held_from_)) throw_errno(err, ErrnoContext::File, name_);
}

// Space set aside past the end the file came to goes back to the drive.
void RecordFile::release_reserve() noexcept {
  const long long reserved = reserved_to_;
  reserved_to_ = 0;
  if (reserved == 0 || !fd_) return;
  // Cutting a file to its own length frees the blocks past its end.
  struct stat st;
  if (::fstat(fd_.get(), &st) == 0 && st.st_size < reserved) {
    [[maybe_unused]] int rc = ::ftruncate(fd_.get(), st.st_size);
  }
}

std::uint64_t RecordFile::size_bytes() const {
  require_open();
  write_held();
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
  gather_ = false;
  if (!fd_) return;
  // What is held is written even when that fails part way: the file is closed either way,
  // and the first failure is the one reported.
  try {
    write_held();
  } catch (const DeviceError&) {
    release_reserve();
    (void)fd_.close_checked();
    throw;
  }
  release_reserve();
  if (int err = fd_.close_checked()) throw_errno(err, ErrnoContext::File, name_);
}

}  // namespace vox
