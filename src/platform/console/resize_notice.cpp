/*
 * Turns SIGWINCH into a byte on a pipe, so a poll(2) wait wakes on a resize; take() drains it, and
 * uninstall() puts the earlier handler back.
 */
#include "platform/console/resize_notice.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace vox {

namespace {

// Signal handlers cannot reach an object, so the one notice lives here.
int g_write_fd = -1;
struct sigaction g_previous {};

void on_resize(int sig, siginfo_t* info, void* context) {
  const int saved = errno;
  // The earlier handler, ncurses' own if newterm() set one, still runs first; SA_SIGINFO tells
  // which signature it has.
  if (g_previous.sa_flags & SA_SIGINFO) {
    if (g_previous.sa_sigaction) g_previous.sa_sigaction(sig, info, context);
  } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(sig);
  }
  if (g_write_fd >= 0) {
    const char b = 1;
    [[maybe_unused]] ssize_t n = ::write(g_write_fd, &b, 1);  // a full pipe already says it
  }
  errno = saved;
}

}  // namespace

bool ResizeNotice::install() {
  if (installed_ || g_write_fd >= 0) return false;
  int fds[2];
  // Non-blocking at both ends: the handler must not stall on a full pipe, and take() reads until
  // the pipe is empty.
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  read_fd_ = fds[0];
  g_write_fd = fds[1];
  struct sigaction sa {};
  sa.sa_sigaction = on_resize;
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&sa.sa_mask);
  if (::sigaction(SIGWINCH, &sa, &g_previous) != 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    read_fd_ = g_write_fd = -1;
    return false;
  }
  installed_ = true;
  return true;
}

// The old handler returns before the pipe closes, so a signal in between does not write to a
// closed descriptor.
void ResizeNotice::uninstall() {
  if (!installed_) return;
  ::sigaction(SIGWINCH, &g_previous, nullptr);
  ::close(g_write_fd);
  ::close(read_fd_);
  g_write_fd = read_fd_ = -1;
  installed_ = false;
}

bool ResizeNotice::take() {
  if (read_fd_ < 0) return false;
  bool any = false;
  char buf[64];
  while (::read(read_fd_, buf, sizeof buf) > 0) any = true;
  return any;
}

}  // namespace vox
