/*
 * Maps DOS names onto host directories, one per drive letter, and does the file work behind them.
 * The operations on names go through resolve(), which walks from the drive's root, matches each
 * part without regard to case and refuses what leads outside. Its result carries both the
 * directory entry and the file a link leads to: reading and replacing contents use the target,
 * removing and renaming use the entry. Writing, appending, removing, renaming and setting a file's
 * time draw on the injected failure counter before they touch the disk.
 */
#include "platform/files/dos_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/base/errors.h"
#include "platform/files/fd_io.h"

namespace vox {
namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A directory of "/" already ends in a slash, so "/" and "A" give "/A" and not "//A".
std::string join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string dirname_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The character after the root must be a slash: with root "/dos", "/dos/A" is inside but "/dos2/A"
// is not. Both paths must already be free of links and "..", as real_path() leaves them.
bool within(const std::string& root, const std::string& path) {
  if (root == "/") return true;
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

// Empty when the path cannot be resolved, which includes a link whose target is missing.
std::string real_path(const std::string& path) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (!r) return {};
  std::string out(r);
  std::free(r);
  return out;
}

[[noreturn]] void fail(int code, std::string_view name, const char* why) {
  throw DeviceError(code, std::string(name) + ": " + why);
}

[[noreturn]] void fail_errno(int err, std::string_view name) {
  throw_errno(err, ErrnoContext::File, std::string(name));
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Reads the names in a directory, without "." and "..".
std::vector<std::string> read_names(const std::string& dir, std::string_view name) {
  std::unique_ptr<DIR, DirCloser> d(::opendir(dir.c_str()));
  if (!d) fail_errno(errno, name);
  std::vector<std::string> names;
  errno = 0;
  while (dirent* e = ::readdir(d.get())) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
  }
  return names;
}

// The on-disk spelling of `name` in `dir`: the exact name when it exists, else the first
// (in byte order) that matches without regard to case; empty when there is none.
std::string find_entry(const std::string& dir, const std::string& name) {
  struct stat st;
  // An exact match wins and saves reading the directory, so "a" and "A" both stay reachable on a
  // disk that tells them apart.
  if (::lstat(join(dir, name).c_str(), &st) == 0) return name;
  if (errno != ENOENT) fail_errno(errno, name);
  std::string best;
  for (const std::string& n : read_names(dir, name)) {
    // readdir promises no order, so the smallest name is taken: asked for "foo" with "Foo" and
    // "FOO" on disk, the answer is "FOO" each time.
    if (same_name_ignoring_case(n, name) && (best.empty() || n < best)) best = n;
  }
  return best;
}

// write_atomic's temporary for the file `base`: hidden, beside it, named by the process
// that writes it so that two programs never share one.
std::string temporary_name(const std::string& base, long pid, unsigned serial) {
  return "." + base + ".tmp" + std::to_string(pid) + "-" + std::to_string(serial);
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process that wrote `entry`, when it is one of write_atomic's temporaries for `base`;
// 0 when it is anything else.
long temporary_owner(std::string_view entry, std::string_view base) {
  if (entry.size() < base.size() + 1 || entry[0] != '.' ||
      !same_name_ignoring_case(entry.substr(1, base.size()), base))
    return 0;
  std::string_view rest = entry.substr(1 + base.size());
  if (!rest.starts_with(".tmp")) return 0;
  rest.remove_prefix(4);
  const std::size_t dash = rest.find('-');
  // At most nine digits may stand before the dash, so stol cannot overflow. For base "A.TXT",
  // ".A.TXT.tmp123-4" gives 123, while ".A.TXT.tmpx-4" gives 0.
  if (dash == std::string_view::npos || dash > 9 || !all_digits(rest.substr(0, dash)) ||
      !all_digits(rest.substr(dash + 1)))
    return 0;
  return std::stol(std::string(rest.substr(0, dash)));
}

}  // namespace

// The three letters share one directory, but each keeps its own current directory, so a chdir on
// A: leaves B: where it was.
DriveMap DosFiles::default_drive_map(const std::string& start_dir) {
  return {{'A', start_dir}, {'B', start_dir}, {'C', start_dir}};
}

DosFiles::DosFiles(DriveMap drives, char current_drive) : current_(upper(current_drive)) {
  // Letters are stored in upper case because the lookups convert theirs too. Roots are not checked
  // here; drive_root() does that on each use.
  for (auto& [letter, root] : drives) drives_[upper(letter)] = Drive{root, {}};
}

bool DosFiles::is_mapped(char drive) const { return drives_.count(upper(drive)) != 0; }

const DosFiles::Drive& DosFiles::drive_for(char letter) const {
  auto it = drives_.find(upper(letter));
  if (it == drives_.end()) {
    throw DeviceError(ERR_DISK_NOT_READY, std::string("drive ") + letter + ": is not mapped");
  }
  return it->second;
}

std::string DosFiles::drive_root(char letter) const {
  const Drive& d = drive_for(letter);
  // Links in the root are resolved because resolve() compares it with real paths; otherwise
  // within() would reject links that stay inside the drive.
  std::string root = real_path(d.root);
  struct stat st;
  if (root.empty() || ::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw DeviceError(ERR_DISK_NOT_READY,
                      std::string("drive ") + letter + ": " + d.root + " is not a directory");
  }
  return root;
}

DosFiles::Resolved DosFiles::resolve(std::string_view name) const {
  return resolve(parse_dos_name(name));
}

// Walks the parts one directory at a time. Only the last part may be missing: the result then says
// where it would be created, with exists false. A missing part before that is an error, as is one
// that is not a directory. With no parts at all, the result is the root itself.
DosFiles::Resolved DosFiles::resolve(const DosName& dn) const {
  Resolved r;
  r.drive = dn.drive ? dn.drive : current_;
  const Drive& drive = drive_for(r.drive);
  const std::string root = drive_root(r.drive);

  // ".." is taken apart by name, before the disk is asked, so it can never leave the root.
  std::vector<std::string> parts = dn.absolute ? std::vector<std::string>{} : drive.cwd;
  // With the current directory at A\B, "..\C" leaves the parts A and C. One ".." too many is
  // refused, not ignored.
  for (const std::string& p : dn.parts) {
    if (p == "..") {
      if (parts.empty()) fail(ERR_BAD_FILE_NAME, "..", "above the drive's root");
      parts.pop_back();
    } else {
      parts.push_back(p);
    }
  }

  std::string cur = root;
  r.entry = r.target = root;
  r.exists = true;
  r.is_dir = true;
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    std::string found = find_entry(cur, parts[i]);
    if (found.empty()) {
      if (!last) fail(ERR_FILE_NOT_FOUND, parts[i], "path not found");
      r.entry = r.target = join(cur, parts[i]);
      r.exists = r.is_dir = false;
      r.parts = parts;
      return r;
    }
    // The spelling on disk replaces the typed one, so chdir() stores the real name and
    // name_on_disk() returns it.
    parts[i] = found;
    std::string path = join(cur, found);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) fail_errno(errno, found);
    std::string target = path;
    if (S_ISLNK(st.st_mode)) {
      target = real_path(path);
      // A link is judged by where it finally ends. One that leaves the root or has no target is
      // refused, in the middle of a path as well as at its end.
      if (target.empty() || !within(root, target)) {
        fail(ERR_BAD_FILE_NAME, found, "link leads outside the drive");
      }
      // From here st describes what the link leads to, so type, permissions and owner in the
      // result are those of the target.
      if (::stat(target.c_str(), &st) != 0) fail_errno(errno, found);
    }
    if (!last) {
      if (!S_ISDIR(st.st_mode)) fail(ERR_FILE_NOT_FOUND, found, "not a directory");
      // The walk goes on from the real directory, so later parts are looked up behind the link.
      cur = target;
      continue;
    }
    r.entry = path;
    r.target = target;
    r.is_dir = S_ISDIR(st.st_mode);
    r.is_regular = S_ISREG(st.st_mode);
    r.is_char_device = S_ISCHR(st.st_mode);
    r.mode = st.st_mode & 07777;
    r.uid = st.st_uid;
    r.gid = st.st_gid;
  }
  r.parts = parts;
  return r;
}

void DosFiles::require_regular(const Resolved& r, std::string_view name) {
  if (!r.exists) fail(ERR_FILE_NOT_FOUND, name, "file not found");
  // A directory is not regular either, so this test must come first for it to be reported as not
  // found and not as a bad name.
  if (r.is_dir) fail(ERR_FILE_NOT_FOUND, name, "is a directory");
  if (!r.is_regular) fail(ERR_BAD_FILE_NAME, name, "not a plain file");
}

// The next count operations that check the counter fail with code: with a count of 2, the third
// goes through. Zero or less turns this off.
void DosFiles::inject_failure(int code, int count) {
  injected_code_ = code;
  injected_count_ = count;
}

void DosFiles::take_injected_failure() {
  if (injected_count_ <= 0) return;
  --injected_count_;
  throw DeviceError(injected_code_, "injected failure");
}

bool DosFiles::exists(std::string_view name) const {
  try {
    Resolved r = resolve(name);
    return r.exists && !r.is_dir;
  } catch (const DeviceError& e) {
    // A missing directory along the path also means false. Other errors, such as an unmapped drive
    // or a link out of the root, still reach the caller.
    if (e.code() == ERR_FILE_NOT_FOUND) return false;
    throw;
  }
}

std::uint64_t DosFiles::length(std::string_view name) const {
  Resolved r = resolve(name);
  require_regular(r, name);
  struct stat st;
  if (::stat(r.target.c_str(), &st) != 0) fail_errno(errno, name);
  return static_cast<std::uint64_t>(st.st_size);
}

std::int64_t DosFiles::modified_time(std::string_view name) const {
  Resolved r = resolve(name);
  require_regular(r, name);
  struct stat st;
  if (::stat(r.target.c_str(), &st) != 0) fail_errno(errno, name);
  return static_cast<std::int64_t>(st.st_mtime);
}

void DosFiles::set_modified_time(std::string_view name, std::int64_t epoch_s) {
  take_injected_failure();
  Resolved r = resolve(name);
  require_regular(r, name);
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // access time stays
  times[1].tv_sec = static_cast<time_t>(epoch_s);
  times[1].tv_nsec = 0;
  if (::utimensat(AT_FDCWD, r.target.c_str(), times, 0) != 0) fail_errno(errno, name);
}

// Device and inode are kept beside size and time, so a file replaced by write_atomic() shows a new
// inode even when its length is unchanged.
FileStamp DosFiles::stamp(std::string_view name) const {
  Resolved r = resolve(name);
  require_regular(r, name);
  struct stat st;
  if (::stat(r.target.c_str(), &st) != 0) fail_errno(errno, name);
  FileStamp s;
  s.size = static_cast<std::uint64_t>(st.st_size);
  // Seconds are widened to 64 bits before the multiplication; 2 s and 5 ns give 2000000005.
  s.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.device = static_cast<std::uint64_t>(st.st_dev);
  s.inode = static_cast<std::uint64_t>(st.st_ino);
  return s;
}

std::string DosFiles::name_on_disk(std::string_view name) const {
  Resolved r = resolve(name);
  // For a file yet to be made this is the name as typed; the drive's root gives an empty string.
  return r.parts.empty() ? std::string() : r.parts.back();
}

bool DosFiles::same_file(std::string_view a, std::string_view b) const { return same_file(a, *this, b); }

// Existing files match by device and inode, so links or different drive roots do not hide a match.
// If just one exists, they differ. If neither does, they match when they would be made in the same
// directory under names that differ at most in case, as "/d/A.TXT" and "/d/a.txt" do.
bool DosFiles::same_file(std::string_view a, const DosFiles& other, std::string_view b) const {
  const Resolved ra = resolve(a), rb = other.resolve(b);
  if (ra.exists && rb.exists) {
    struct stat sa, sb;
    if (::stat(ra.target.c_str(), &sa) != 0 || ::stat(rb.target.c_str(), &sb) != 0) return ra.target == rb.target;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }
  if (ra.exists != rb.exists) return false;
  const std::size_t ca = ra.entry.rfind('/'), cb = rb.entry.rfind('/');
  return ra.entry.compare(0, ca, rb.entry, 0, cb) == 0 &&
         same_name_ignoring_case(std::string_view(ra.entry).substr(ca + 1), std::string_view(rb.entry).substr(cb + 1));
}

bool DosFiles::open_in_this_program(std::string_view name) const {
  const Resolved r = resolve(name);
  if (!r.exists || r.is_dir) return false;
  struct stat want;
  if (::stat(r.target.c_str(), &want) != 0) return false;
  auto is_it = [&](int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && st.st_dev == want.st_dev && st.st_ino == want.st_ino;
  };
  // The descriptors this process holds; without /proc, every number up to the usual limit.
  if (std::unique_ptr<DIR, DirCloser> d(::opendir("/proc/self/fd")); d) {
    const int own = ::dirfd(d.get());
    while (dirent* e = ::readdir(d.get())) {
      char* end = nullptr;
      const long fd = std::strtol(e->d_name, &end, 10);
      // Skips "." and "..", which are not numbers, and the descriptor this scan itself holds open.
      if (end == e->d_name || *end != '\0' || fd == own) continue;
      if (is_it(static_cast<int>(fd))) return true;
    }
    return false;
  }
  for (int fd = 0; fd < 1024; ++fd)
    if (is_it(fd)) return true;
  return false;
}

std::string DosFiles::read_all(std::string_view name) const {
  Resolved r = resolve(name);
  require_regular(r, name);
  UniqueFd fd(::open(r.target.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) fail_errno(errno, name);
  std::string out;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_errno(errno, name);
    }
    if (n == 0) break;
    // The limit counts bytes really read, so a file that grows meanwhile cannot slip past it.
    if (out.size() + static_cast<size_t>(n) > MAX_READ_ALL) {
      fail(ERR_OUT_OF_MEMORY, name, "file too large to read whole");
    }
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// The bytes go into a temporary that is then renamed over the target, so a reader finds the old
// contents or the new, not a mixture. Using the same directory keeps the rename within one
// filesystem. When the name is a link, the file it leads to is replaced and the link stays.
void DosFiles::write_atomic(std::string_view name, std::string_view bytes) {
  take_injected_failure();
  Resolved r = resolve(name);
  if (r.exists) require_regular(r, name);
  const std::string path = r.target;
  const std::string dir = dirname_of(path);
  const std::string base = path.substr(path.rfind('/') + 1);

  // The temporary name starts with a dot, so listings never show it.
  std::string temp;
  UniqueFd fd;
  for (int attempt = 0; !fd; ++attempt) {
    temp = join(dir, temporary_name(base, ::getpid(), ++temp_serial_));
    fd = UniqueFd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    // Only a taken name is tried again, with the next serial; any other error ends the attempt at
    // once.
    if (!fd && (errno != EEXIST || attempt > 100)) fail_errno(errno, name);
  }
  // The error comes in as a value because closing and unlinking may change errno.
  auto give_up = [&](int err) {
    fd.reset();
    ::unlink(temp.c_str());
    fail_errno(err, name);
  };
  if (r.exists) {
    // Keep the old file's permissions and owner (best effort: not every disk allows it).
    (void)::fchmod(fd.get(), r.mode);
    (void)::fchown(fd.get(), r.uid, r.gid);
  }
  if (int err = write_all(fd.get(), bytes)) give_up(err);
  // The data must reach the disk before the rename; otherwise a crash could leave the real name on
  // an incomplete file.
  if (::fsync(fd.get()) != 0) give_up(errno);
  // Some filesystems report a failed write only at close, so this is checked while the old file is
  // still in place.
  if (int err = fd.close_checked()) give_up(err);
  if (::rename(temp.c_str(), path.c_str()) != 0) give_up(errno);
  // Make the rename itself durable; a directory that cannot be synced is no reason to fail.
  UniqueFd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd) (void)::fsync(dfd.get());
}

int DosFiles::remove_stale_temporaries(std::string_view name) noexcept {
  try {
    const Resolved r = resolve(name);
    const std::string dir = dirname_of(r.target);
    const std::string base = r.target.substr(r.target.rfind('/') + 1);
    int removed = 0;
    for (const std::string& entry : read_names(dir, name)) {
      // Signal 0 sends nothing and only asks whether the process exists. ESRCH alone shows it is
      // gone; EPERM means it lives under another user.
      const long pid = temporary_owner(entry, base);
      // A program still running may be saving this very moment: its file is not stale.
      if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
      const std::string path = join(dir, entry);
      struct stat st;
      if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0) ++removed;
    }
    return removed;
  } catch (const DeviceError&) {
    return 0;  // tidying only: a directory that cannot be read keeps what it has
  }
}

int DosFiles::open_append(const Resolved& r, std::string_view name) const {
  // A character device is let through so that a device can be appended to like a file. The caller
  // owns the descriptor returned.
  if (r.exists && !r.is_char_device) require_regular(r, name);
  int fd = ::open(r.target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) fail_errno(errno, name);
  return fd;
}

void DosFiles::append(std::string_view name, std::string_view bytes) {
  take_injected_failure();
  UniqueFd fd(open_append(resolve(name), name));
  if (int err = write_all(fd.get(), bytes)) fail_errno(err, name);
  if (int err = fd.close_checked()) fail_errno(err, name);
}

void DosFiles::remove(std::string_view name) {
  take_injected_failure();
  Resolved r = resolve(name);
  require_regular(r, name);
  // The name goes, not what a link points at.
  if (::unlink(r.entry.c_str()) != 0) fail_errno(errno, name);
}

void DosFiles::rename(std::string_view from, std::string_view to) {
  take_injected_failure();
  Resolved src = resolve(from);
  DosName to_name = parse_dos_name(to);
  // Without a letter the new name means the current drive, not the source's, so renaming a file on
  // another drive needs the letter on both names.
  if (!to_name.drive) to_name.drive = current_;
  if (to_name.drive != src.drive) fail(ERR_BAD_FILE_NAME, to, "rename across drives");
  Resolved dst = resolve(to_name);
  require_regular(src, from);
  if (to_name.parts.empty()) fail(ERR_BAD_FILE_NAME, to, "no file name");
  std::string dest = dst.entry;
  if (dst.exists) {
    // With "foo.txt" on disk, the new name "FOO.TXT" resolves to that same entry, so it is a
    // change of spelling and not a clash.
    if (dst.entry != src.entry) fail(ERR_FILE_EXISTS, to, "file already exists");
    // The same file under another spelling: take the spelling as typed.
    dest = join(dirname_of(dst.entry), to_name.parts.back());
    if (dest == src.entry) return;
  }
  if (::rename(src.entry.c_str(), dest.c_str()) != 0) fail_errno(errno, to);
}

std::vector<std::string> DosFiles::list(std::string_view pattern) const {
  DosName dn = parse_dos_name(pattern, true);
  std::string mask = "*.*";
  const char end = pattern.back();
  // The last part is the mask unless the pattern ends in a separator or "..": "SUB\*.TXT" looks in
  // SUB for *.TXT, "SUB\" looks there for *.*, and "SUB" alone is a mask in the current directory.
  if (!dn.parts.empty() && end != '\\' && end != '/' && dn.parts.back() != "..") {
    mask = dn.parts.back();
    dn.parts.pop_back();
  }
  Resolved dir = resolve(dn);
  if (!dir.exists || !dir.is_dir) fail(ERR_FILE_NOT_FOUND, pattern, "path not found");
  const std::string root = drive_root(dir.drive);

  std::vector<std::string> out;
  for (std::string& n : read_names(dir.target, pattern)) {
    if (n[0] == '.' || !dos_wildcard_match(mask, n)) continue;
    std::string path = join(dir.target, n);
    struct stat st;
    // An entry that vanished since the directory was read is left out and does not fail the
    // listing.
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      std::string target = real_path(path);
      // A link is listed under its own name if it leads to a regular file within the drive; one
      // that resolve() would refuse is left out.
      if (target.empty() || !within(root, target) || ::stat(target.c_str(), &st) != 0) continue;
    }
    if (S_ISREG(st.st_mode)) out.push_back(std::move(n));
  }
  std::sort(out.begin(), out.end(), name_less);
  return out;
}

std::uint64_t DosFiles::free_space(char drive) const {
  const std::string root = drive_root(drive);
  struct statvfs vfs;
  if (::statvfs(root.c_str(), &vfs) != 0) {
    throw DeviceError(ERR_DISK_NOT_READY, root + ": cannot read free space");
  }
  // f_bavail counts the blocks open to ordinary users in units of f_frsize: 1000 blocks of 4096
  // give 4096000 bytes. The cast comes first so the product is 64 bits wide.
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

int DosFiles::chdir(std::string_view path) {
  while (!path.empty() && path.back() == '\0') path.remove_suffix(1);
  if (path.size() >= 2 && path[1] == ':') {
    char d = upper(path[0]);
    if (d < 'A' || d > 'Z' || !is_mapped(d)) return RC_INVALID_DRIVE;
  }
  try {
    Resolved r = resolve(path);
    if (!r.exists || !r.is_dir) return RC_PATH_NOT_FOUND;
    // Stored only once the path is known to be a directory, so a failed call changes nothing. A
    // path with a drive letter moves that drive's directory and leaves current_ alone.
    drives_.at(r.drive).cwd = r.parts;
    return RC_OK;
  } catch (const DeviceError& e) {
    return e.code() == ERR_DISK_NOT_READY ? RC_INVALID_DRIVE : RC_PATH_NOT_FOUND;
  }
}

// The result has no leading backslash: parts A and B give "A\B", and the root gives an empty
// string. An unmapped drive leaves out untouched.
int DosFiles::getdir(char drive, std::string& out) const {
  auto it = drives_.find(upper(drive));
  if (it == drives_.end()) return RC_INVALID_DRIVE;
  std::string dir;
  for (const std::string& p : it->second.cwd) {
    if (!dir.empty()) dir += '\\';
    dir += p;
  }
  out = dir;
  return RC_OK;
}

}  // namespace vox
