#pragma once
// Waiting for a vanished serial device to come back under the same path: a USB adapter
// plugged in again (or re-enumerated by a board reset), a pty pair started again under the
// same link name.
//
// How to use it, after a line error where the backend says vanished():
//
//   line.close();                                  // the dead descriptor and its locks go
//   DeviceWatch watch(path, clock);                // made after the loss, not before
//   for (;;) {
//     WaitSet ws; watch.add_wait(ws); keys.add_wait(ws); ...   // or wait through the Waiter
//     block in poll(2) until a descriptor is ready or ws.deadline_ms;
//     if (a key ends the wait) break;
//     if (!watch.came_back()) continue;            // call it after every wake-up
//     try { line.open(same_open_spec); break; }    // the same parameters as before
//     catch (const DeviceError&) { /* not ready yet (udev still setting it up): go on waiting */ }
//   }
//
// It never spins: it wakes on changes in the directories of the path (inotify: a node or
// link created, moved in, or its permissions changed) and, as a fallback for anything
// inotify cannot see (a directory that was itself removed, a file system without events),
// on a timer of about a second.
#include <cstdint>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/waiter.h"
#include "platform/serial/line_backend.h"

namespace vox {

inline constexpr int64_t DEVICE_WATCH_RETRY_MS = 1000;

class DeviceWatch final : public LineWatch {
 public:
  DeviceWatch(std::string path, Clock& clock, int64_t retry_ms = DEVICE_WATCH_RETRY_MS);
  ~DeviceWatch() override;
  DeviceWatch(const DeviceWatch&) = delete;
  DeviceWatch& operator=(const DeviceWatch&) = delete;

  const std::string& path() const { return path_; }

  // The inotify descriptor and the time of the next look.
  void add_wait(WaitSet& ws) override;
  // Takes what woke the wait and looks at the path: true when it leads (through any
  // symlinks) to a character device this process may read and write. Cheap; call it after
  // every wake-up. Opening it may still fail (it is not opened here: opening a real port
  // raises DTR, which resets some boards).
  // A pty is the exception: its number goes to the next terminal window or login as soon
  // as its pair ends, so a pty counts only when a link on the way to it was made again
  // since the loss (a new pair under the same link name), never through a link left
  // behind or when named directly. (Found already there when the watch is made, a device
  // counts as before: a new pair was quicker than the watch.)
  bool came_back() override;

 private:
  void watch_directories();
  void drain_events();
  // Every symlink the path leads through now, each with what identifies that very link.
  std::string links_now() const;

  std::string path_;
  Clock& clock_;
  int64_t retry_ms_;
  int fd_ = -1;  // inotify; -1 when the system has none (the timer alone then)
  int64_t next_look_ms_;
  bool pty_needs_new_link_ = false;
  std::string links_at_loss_;
};

}  // namespace vox
