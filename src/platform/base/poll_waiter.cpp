#include "platform/base/poll_waiter.h"

#include <poll.h>

#include <cerrno>

namespace vox {

void PollWaiter::wait(bool want_keys, bool want_line, std::optional<int64_t> deadline_ms) {
  WaitSet ws;
  if (deadline_ms) ws.add_deadline(*deadline_ms);
  // The keyboard only when keys are wanted: a key typed ahead during a timed pause or a
  // transfer stays unread, and watching it would make poll return at once, over and over.
  if (want_keys) keyboard_.add_wait(ws);
  if (want_line) line_.add_wait(ws);
  if (paint_) paint_();
  std::vector<pollfd> fds;
  for (int fd : ws.read_fds) fds.push_back({fd, POLLIN, 0});
  for (int fd : ws.write_fds) fds.push_back({fd, POLLOUT, 0});
  int timeout = -1;
  if (ws.deadline_ms) {
    int64_t left = *ws.deadline_ms - clock_.now_ms();
    timeout = left <= 0 ? 0 : (left > 1000000 ? 1000000 : static_cast<int>(left));
  }
  if (fds.empty() && timeout < 0) timeout = 1000;  // nothing to watch: do not hang forever
  int r = ::poll(fds.data(), fds.size(), timeout);
  (void)r;  // EINTR (a resize) and timeouts alike: the caller re-checks
}

}  // namespace vox
