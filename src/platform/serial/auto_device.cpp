#include "platform/serial/auto_device.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/base/errors.h"

namespace vox {

namespace {

constexpr uint32_t EVENTS = IN_CREATE | IN_ATTRIB | IN_MOVED_TO | IN_ONLYDIR;

std::vector<std::string> names_in(const std::string& dir, bool usb_nodes_only) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (usb_nodes_only && !name.starts_with("ttyUSB") && !name.starts_with("ttyACM")) continue;
    out.push_back(dir + "/" + name);
  }
  ::closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

// The name itself, not what it leads to: made again, it is another. A node by its inode and
// device number (devtmpfs never hands an inode number out twice; its change time moves with
// every chmod, so it is left out); a link also by its change time and target, as a file
// system may give a new link the number of the one removed just before.
std::string identity(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  std::string id = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_rdev);
  if (!S_ISLNK(st.st_mode)) return id;
  char target[4096];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  id += ":" + std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec) + ":";
  if (n > 0) id.append(target, static_cast<std::size_t>(n));
  return id;
}

bool usable_device(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && ::access(path.c_str(), R_OK | W_OK) == 0;
}

}  // namespace

std::map<std::string, std::string> serial_arrival_names(const std::string& dev_dir) {
  std::map<std::string, std::string> out;
  for (bool nodes : {false, true}) {
    for (const std::string& path : nodes ? names_in(dev_dir, true) : names_in(dev_dir + "/serial/by-id", false)) {
      std::string id = identity(path);
      if (!id.empty()) out.emplace(path, std::move(id));
    }
  }
  return out;
}

ArrivalWatch::ArrivalWatch(std::shared_ptr<ArrivalState> state, Clock& clock, int64_t retry_ms)
    : state_(std::move(state)), clock_(clock), retry_ms_(retry_ms), next_look_ms_(clock.now_ms() + retry_ms) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  watch_directories();
  state_->first_seen.clear();
  state_->arrived.clear();
}

ArrivalWatch::~ArrivalWatch() {
  if (fd_ >= 0) ::close(fd_);
}

void ArrivalWatch::watch_directories() {
  if (fd_ < 0) return;
  // One watch per directory however often it is added; one not there yet is added at a
  // later look (DEV/serial comes with the first USB serial device).
  for (const std::string& dir : {state_->dev_dir, state_->dev_dir + "/serial", state_->dev_dir + "/serial/by-id"})
    inotify_add_watch(fd_, dir.c_str(), EVENTS);
}

void ArrivalWatch::add_wait(WaitSet& ws) {
  if (fd_ >= 0) ws.read_fds.push_back(fd_);
  // A name that has yet to settle is looked at again when it has.
  int64_t due = next_look_ms_;
  for (const auto& [path, seen] : state_->first_seen) due = std::min(due, seen + ARRIVAL_SETTLE_MS);
  ws.add_deadline(due);
}

bool ArrivalWatch::came_back() {
  bool changed = false;
  if (fd_ >= 0) {
    alignas(inotify_event) char buf[4096];
    while (::read(fd_, buf, sizeof buf) > 0) changed = true;
  }
  const int64_t now = clock_.now_ms();
  next_look_ms_ = now + retry_ms_;
  watch_directories();
  ArrivalState& s = *state_;
  const std::map<std::string, std::string> now_names = serial_arrival_names(s.dev_dir);
  // A name gone is forgotten, so that it counts again when it is made again.
  std::erase_if(s.known, [&](const auto& kv) {
    auto it = now_names.find(kv.first);
    return it == now_names.end() || it->second != kv.second;
  });
  std::erase_if(s.first_seen, [&](const auto& kv) { return !now_names.count(kv.first); });
  if (changed) s.refused.clear();
  s.arrived.clear();
  for (const auto& [path, id] : now_names) {
    if (s.known.count(path)) continue;
    if (auto r = s.refused.find(path); r != s.refused.end() && r->second == id) continue;
    auto [it, fresh] = s.first_seen.emplace(path, now);
    if (now - it->second >= ARRIVAL_SETTLE_MS && usable_device(path)) s.arrived.push_back(path);
  }
  return !s.arrived.empty();
}

AutoTtyBackend::AutoTtyBackend(std::string dev_dir, TtyLineOptions options, std::vector<std::string> lock_dirs)
    : state_(std::make_shared<ArrivalState>()), options_(options), lock_dirs_(std::move(lock_dirs)) {
  state_->dev_dir = std::move(dev_dir);
  // What is there at start is the machine's own: only what comes later counts.
  state_->known = serial_arrival_names(state_->dev_dir);
}

void AutoTtyBackend::open(const OpenSpec& spec) {
  if (waiting_) throw DeviceError(ERR_FILE_ALREADY_OPEN, "the serial line is already open");
  // The device it has, opened again (new parameters, Alt-P).
  if (device_) {
    device_->open(spec);
    return;
  }
  if (state_->arrived.empty()) {
    waiting_ = true;
    return;
  }
  std::optional<DeviceError> last;
  for (const std::string& path : state_->arrived) {
    auto b = std::make_unique<TtyBackend>(path, options_, DEFAULT_DRAIN_TIMEOUT_MS, lock_dirs_);
    try {
      b->open(spec);
    } catch (const DeviceError& e) {
      last = e;
      state_->refused[path] = identity(path);
      continue;
    }
    device_ = std::move(b);
    last_name_ = path;
    // Connected: everything there now is seen, the other names of this device among them.
    state_->known = serial_arrival_names(state_->dev_dir);
    state_->arrived.clear();
    state_->first_seen.clear();
    state_->refused.clear();
    return;
  }
  throw *last;
}

void AutoTtyBackend::close() {
  waiting_ = false;
  if (device_) device_->close();
}

std::unique_ptr<LineWatch> AutoTtyBackend::watch_for_return(Clock& clock) {
  // Asked only once the device went away: the next open is of the next device.
  device_.reset();
  waiting_ = false;
  return std::make_unique<ArrivalWatch>(state_, clock);
}

}  // namespace vox
