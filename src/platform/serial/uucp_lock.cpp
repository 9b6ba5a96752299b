#include "platform/serial/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>

namespace vox {

namespace {

// Lock files this process holds, removed at exit if nobody released them first.
std::set<std::string>& held_locks() {
  static std::set<std::string> locks;
  return locks;
}

void remove_held_locks() {
  for (const std::string& path : held_locks()) ::unlink(path.c_str());
  held_locks().clear();
}

void remember(const std::string& path) {
  static bool registered = false;
  if (!registered) registered = std::atexit(remove_held_locks) == 0;
  held_locks().insert(path);
}

std::optional<std::string> read_small_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[64];
  ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (n < 0) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

bool process_runs(long pid) {
  // EPERM: it runs under another user.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

enum class Existing { None, Live, Stale };

// What a lock file at path says. Ours counts as live only while this process holds it:
// a leftover with our PID is from an earlier process that had the same number.
Existing look_at(const std::string& path) {
  std::optional<std::string> content = read_small_file(path);
  if (!content) return errno == ENOENT ? Existing::None : Existing::Live;
  std::optional<long> pid = lock_file_pid(*content);
  if (!pid) return Existing::Stale;
  if (*pid == ::getpid()) return held_locks().count(path) ? Existing::Live : Existing::Stale;
  return process_runs(*pid) ? Existing::Live : Existing::Stale;
}

// Writes our lock complete under a temporary name and links it into place, so another
// program never reads a half-written one. 0, or the errno (EEXIST: a lock is there).
int create_lock(const std::string& dir, const std::string& path) {
  std::string tmp = dir + "/LTMP.XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return errno;
  char text[16];
  int len = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(::getpid()));
  bool written = ::fchmod(fd, 0644) == 0 && ::write(fd, text, static_cast<std::size_t>(len)) == len;
  int err = errno;
  ::close(fd);
  int result = 0;
  if (!written) {
    result = err;
  } else if (::link(tmp.c_str(), path.c_str()) != 0) {
    result = errno;
  }
  ::unlink(tmp.c_str());
  return result;
}

}  // namespace

std::vector<std::string> default_lock_dirs() { return {"/run/lock", "/var/lock"}; }

std::string lock_file_name(const std::string& device_path) {
  std::string real = device_path;
  if (char* resolved = ::realpath(device_path.c_str(), nullptr)) {
    real = resolved;
    ::free(resolved);
  }
  std::string name;
  if (real.rfind("/dev/", 0) == 0) {
    name = real.substr(5);
    for (char& c : name) {
      if (c == '/') c = '_';
    }
  } else {
    std::size_t slash = real.find_last_of('/');
    name = slash == std::string::npos ? real : real.substr(slash + 1);
  }
  return "LCK.." + name;
}

std::optional<long> lock_holder(const std::vector<std::string>& dirs, const std::string& device_path) {
  const std::string name = lock_file_name(device_path);
  for (const std::string& dir : dirs) {
    std::optional<std::string> content = read_small_file(dir + "/" + name);
    if (!content) continue;
    std::optional<long> pid = lock_file_pid(*content);
    if (pid && process_runs(*pid)) return pid;
  }
  return std::nullopt;
}

std::optional<long> lock_file_pid(const std::string& content) {
  std::size_t b = content.find_first_not_of(" \t");
  std::size_t e = content.find_last_not_of(" \t\r\n");
  if (b != std::string::npos && e != std::string::npos && b <= e && e - b < 10) {
    long pid = 0;
    bool digits = true;
    for (std::size_t i = b; i <= e; ++i) {
      if (content[i] < '0' || content[i] > '9') digits = false;
      if (digits) pid = pid * 10 + (content[i] - '0');
    }
    if (digits) return pid > 0 ? std::optional<long>(pid) : std::nullopt;
  }
  if (content.size() == 4) {
    int32_t pid;
    std::memcpy(&pid, content.data(), 4);
    if (pid > 0) return pid;
  }
  return std::nullopt;
}

UucpLock::Result UucpLock::acquire(const std::vector<std::string>& dirs, const std::string& device_path) {
  release();
  const std::string name = lock_file_name(device_path);
  // Another program may keep its lock in any of the directories.
  for (const std::string& dir : dirs) {
    const std::string path = dir + "/" + name;
    Existing e = look_at(path);
    if (e == Existing::Live) return Result::InUse;
    if (e == Existing::Stale) ::unlink(path.c_str());
  }
  for (const std::string& dir : dirs) {
    const std::string path = dir + "/" + name;
    int err = create_lock(dir, path);
    if (err == EEXIST) {
      // Someone took it between the look and the link; a stale one gets one more try.
      if (look_at(path) != Existing::Stale) return Result::InUse;
      ::unlink(path.c_str());
      err = create_lock(dir, path);
      if (err == EEXIST) return Result::InUse;
    }
    if (err == 0) {
      path_ = path;
      remember(path);
      return Result::Taken;
    }
  }
  return Result::NoDirectory;
}

void UucpLock::release() {
  if (path_.empty()) return;
  // Only our own lock goes: never one another program wrote after ours was removed.
  std::optional<std::string> content = read_small_file(path_);
  if (content && lock_file_pid(*content) == ::getpid()) ::unlink(path_.c_str());
  held_locks().erase(path_);
  path_.clear();
}

}  // namespace vox
