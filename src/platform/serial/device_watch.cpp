#include "platform/serial/device_watch.h"

#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

namespace vox {

namespace {

constexpr uint32_t EVENTS = IN_CREATE | IN_ATTRIB | IN_MOVED_TO;

std::string directory_of(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The slave side of a pty (Unix 98 ptys: majors 136 to 143).
bool is_pty_slave(dev_t rdev) { return major(rdev) >= 136 && major(rdev) <= 143; }

}  // namespace

DeviceWatch::DeviceWatch(std::string path, Clock& clock, int64_t retry_ms)
    : path_(std::move(path)), clock_(clock), retry_ms_(retry_ms), next_look_ms_(clock.now_ms() + retry_ms) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  watch_directories();
  // Where the path leads nowhere now, the pty it led to is gone and its number free for
  // anyone: remember the links, so that only a link made again counts for a pty. (Where it
  // already leads to a device, a new pair was quicker than this watch.)
  struct stat st {};
  pty_needs_new_link_ = ::stat(path_.c_str(), &st) != 0 || !S_ISCHR(st.st_mode);
  if (pty_needs_new_link_) links_at_loss_ = links_now();
}

std::string DeviceWatch::links_now() const {
  std::string out;
  std::string at = path_;
  for (int hops = 0; hops < 8; ++hops) {
    struct stat ls {};
    if (::lstat(at.c_str(), &ls) != 0 || !S_ISLNK(ls.st_mode)) break;
    char target[4096];
    ssize_t n = ::readlink(at.c_str(), target, sizeof target - 1);
    if (n <= 0) break;
    const std::string next(target, static_cast<std::size_t>(n));
    out += at + '\0' + std::to_string(ls.st_dev) + ':' + std::to_string(ls.st_ino) + ':' +
           std::to_string(ls.st_ctim.tv_sec) + '.' + std::to_string(ls.st_ctim.tv_nsec) + '\0' + next + '\0';
    at = next.front() == '/' ? next : directory_of(at) + "/" + next;
  }
  return out;
}

DeviceWatch::~DeviceWatch() {
  if (fd_ >= 0) ::close(fd_);
}

void DeviceWatch::watch_directories() {
  if (fd_ < 0) return;
  // The directory of the name itself (a node or a link made there), and, for a link, the
  // directory of every step it leads through (the node it names appears there). Adding a
  // watch again is harmless: the kernel keeps one per directory. A directory that is not
  // there now is watched at a later look.
  std::string at = path_;
  for (int hops = 0; hops < 8; ++hops) {
    inotify_add_watch(fd_, directory_of(at).c_str(), EVENTS | IN_ONLYDIR);
    char target[4096];
    ssize_t n = ::readlink(at.c_str(), target, sizeof target - 1);
    if (n <= 0) break;
    std::string next(target, static_cast<std::size_t>(n));
    at = next.front() == '/' ? next : directory_of(at) + "/" + next;
  }
}

void DeviceWatch::drain_events() {
  if (fd_ < 0) return;
  alignas(inotify_event) char buf[4096];
  while (::read(fd_, buf, sizeof buf) > 0) {
  }
}

void DeviceWatch::add_wait(WaitSet& ws) {
  if (fd_ >= 0) ws.read_fds.push_back(fd_);
  ws.add_deadline(next_look_ms_);
}

bool DeviceWatch::came_back() {
  drain_events();
  next_look_ms_ = clock_.now_ms() + retry_ms_;
  // A link re-created on a new target, or a directory made again, needs its own watch.
  watch_directories();
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  if (::access(path_.c_str(), R_OK | W_OK) != 0) return false;
  if (!is_pty_slave(st.st_rdev) || !pty_needs_new_link_) return true;
  const std::string links = links_now();
  return !links.empty() && links != links_at_loss_;
}

}  // namespace vox
