#include "platform/base/poll_waiter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vox {

namespace {

constexpr int ENDING_SIGNALS[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
constexpr int SIGNAL_COUNT = sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0];

// A handler cannot reach an object, so the one pipe and the dispositions it replaced live
// here. One waiter at a time watches them.
int g_signal_read = -1;
int g_signal_write = -1;
struct sigaction g_previous[SIGNAL_COUNT];
bool g_taken[SIGNAL_COUNT];
// Set before the pipe is written: a wait looks at the pipe only once this says there is
// something in it, instead of making a read that fails before and after every poll.
volatile sig_atomic_t g_signalled = 0;

void on_ending_signal(int sig) {
  const int saved = errno;
  g_signalled = 1;
  const unsigned char b = static_cast<unsigned char>(sig);
  if (g_signal_write >= 0) {
    [[maybe_unused]] ssize_t n = ::write(g_signal_write, &b, 1);  // a full pipe already says it
  }
  errno = saved;
}

bool install_signals() {
  if (g_signal_read >= 0) return false;
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  g_signal_read = fds[0];
  g_signal_write = fds[1];
  g_signalled = 0;
  struct sigaction sa {};
  sa.sa_handler = on_ending_signal;
  sa.sa_flags = SA_RESTART;  // other calls carry on; poll(2) returns all the same
  sigemptyset(&sa.sa_mask);
  for (int s : ENDING_SIGNALS) sigaddset(&sa.sa_mask, s);
  for (int i = 0; i < SIGNAL_COUNT; ++i) {
    g_taken[i] = false;
    struct sigaction old {};
    if (::sigaction(ENDING_SIGNALS[i], nullptr, &old) != 0) continue;
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) continue;  // ignored on purpose
    if (::sigaction(ENDING_SIGNALS[i], &sa, &g_previous[i]) == 0) g_taken[i] = true;
  }
  return true;
}

void uninstall_signals() {
  for (int i = 0; i < SIGNAL_COUNT; ++i)
    if (g_taken[i]) ::sigaction(ENDING_SIGNALS[i], &g_previous[i], nullptr);
  ::close(g_signal_write);
  ::close(g_signal_read);
  g_signal_read = g_signal_write = -1;
}

std::string signal_name(int signo) {
  switch (signo) {
    case SIGHUP: return "a hang-up signal (SIGHUP)";
    case SIGINT: return "an interrupt signal (SIGINT)";
    case SIGQUIT: return "a quit signal (SIGQUIT)";
    case SIGTERM: return "a termination signal (SIGTERM)";
    default: return "signal " + std::to_string(signo);
  }
}

}  // namespace

TerminationRequested::TerminationRequested(int signo)
    : std::runtime_error("ended by " + signal_name(signo)), signo_(signo) {}

PollWaiter::PollWaiter(Clock& clock, Waitable& keyboard, Waitable& line, Paint paint)
    : clock_(clock), keyboard_(keyboard), line_(line), paint_(std::move(paint)) {
  signals_installed_ = install_signals();
}

PollWaiter::~PollWaiter() {
  if (signals_installed_) uninstall_signals();
}

void PollWaiter::throw_if_signalled() {
  if (!signals_installed_ || termination_reported_ || !g_signalled) return;
  unsigned char b;
  if (::read(g_signal_read, &b, 1) == 1) {
    // Once only: leaving may wait again (a bell, a printer) and must not be cut short.
    termination_reported_ = true;
    throw TerminationRequested(b);
  }
}

void PollWaiter::wait(bool want_keys, bool want_line, std::optional<int64_t> deadline_ms) {
  throw_if_signalled();
  // A transfer waits once a block: the set and the poll list keep their storage from one
  // wait to the next instead of being allocated afresh each time.
  WaitSet& ws = wait_set_;
  ws.read_fds.clear();
  ws.write_fds.clear();
  ws.deadline_ms.reset();
  if (deadline_ms) ws.add_deadline(*deadline_ms);
  // The keyboard only when keys are wanted: a key typed ahead during a timed pause or a
  // transfer stays unread, and watching it would make poll return at once, over and over.
  if (want_keys) keyboard_.add_wait(ws);
  const std::size_t keys_end = ws.read_fds.size();
  if (want_line) line_.add_wait(ws);
  const std::size_t line_end = ws.read_fds.size();
  if (signals_installed_ && !termination_reported_) ws.read_fds.push_back(g_signal_read);
  if (paint_) {
    if (auto due = paint_()) ws.add_deadline(*due);
  }
  std::vector<pollfd>& fds = poll_fds_;
  fds.clear();
  for (int fd : ws.read_fds) fds.push_back({fd, POLLIN, 0});
  for (int fd : ws.write_fds) fds.push_back({fd, POLLOUT, 0});
  int timeout = -1;
  if (ws.deadline_ms) {
    int64_t left = *ws.deadline_ms - clock_.now_ms();
    timeout = left <= 0 ? 0 : (left > 1000000 ? 1000000 : static_cast<int>(left));
  }
  if (fds.empty() && timeout < 0) timeout = 1000;  // nothing to watch: do not hang forever
  const int r = ::poll(fds.data(), fds.size(), timeout);
  // EINTR (a resize) and timeouts alike: the caller re-checks. Each source hears whether
  // one of its descriptors is ready; after an interrupted poll nothing is known, so both
  // hear that they may be. (A line's descriptors for writing come after every read one.)
  auto ready = [&](std::size_t from, std::size_t to) {
    if (r < 0) return true;
    for (std::size_t i = from; i < to; ++i)
      if (fds[i].revents != 0) return true;
    return false;
  };
  if (want_keys) keyboard_.wait_ended(ready(0, keys_end));
  if (want_line) line_.wait_ended(ready(keys_end, line_end) || ready(ws.read_fds.size(), fds.size()));
  throw_if_signalled();
}

}  // namespace vox
