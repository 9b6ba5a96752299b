#include "platform/modem/pty_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace vox {

namespace {

// The environment the program was started with, TERM replaced.
std::vector<std::string> child_environment(const std::string& term) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "TERM=", 5) != 0) env.emplace_back(*e);
  if (!term.empty()) env.push_back("TERM=" + term);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace

std::unique_ptr<PtyChild> PtyChild::start(const Params& params, std::string& error) {
  if (params.argv.empty()) {
    error = "nothing to run";
    return nullptr;
  }
  std::unique_ptr<PtyChild> c(new PtyChild);
  auto fail = [&](const char* what, int err) {
    error = std::string(what) + ": " + std::strerror(err);
    return nullptr;
  };
  c->grace_ms_ = params.grace_ms;
  c->master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (c->master_ < 0) return fail("no pseudo-terminal", errno);
  char slave[128];
  if (::grantpt(c->master_) != 0 || ::unlockpt(c->master_) != 0 || ::ptsname_r(c->master_, slave, sizeof slave) != 0)
    return fail("no pseudo-terminal", errno);
  const int flags = ::fcntl(c->master_, F_GETFL);
  ::fcntl(c->master_, F_SETFL, flags | O_NONBLOCK);
  c->set_window_size(params.cols, params.rows);

  std::vector<std::string> argv = params.argv;
  std::vector<std::string> env = child_environment(params.term);
  std::vector<char*> argp = pointers(argv), envp = pointers(env);

  // A new session whose first terminal opened is the pty: that makes it the controlling
  // terminal, as a login's is. Signals back to their defaults and none blocked, whatever
  // this program does with them.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, slave, O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, 0, 1);
  posix_spawn_file_actions_adddup2(&actions, 0, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  const int err = ::posix_spawnp(&pid, argp[0], &actions, &attr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err != 0) return fail(params.argv[0].c_str(), err);
  c->pid_ = pid;
#ifdef SYS_pidfd_open
  c->pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (c->pidfd_ >= 0) ::fcntl(c->pidfd_, F_SETFD, FD_CLOEXEC);
#endif
  return c;
}

PtyChild::~PtyChild() {
  hang_up();
  if (pidfd_ >= 0) ::close(pidfd_);
}

std::optional<std::size_t> PtyChild::write_some(std::string_view data) {
  if (master_ < 0) return std::nullopt;
  for (;;) {
    ssize_t n = ::write(master_, data.data(), data.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return std::nullopt;  // EIO: nobody holds the terminal any more
  }
}

std::optional<std::size_t> PtyChild::read_some(char* buf, std::size_t max) {
  if (master_ < 0) return std::nullopt;
  for (;;) {
    ssize_t n = ::read(master_, buf, max);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Nothing waits. The program may be gone while something it started still holds the
      // terminal open without writing: its exit ends the call all the same, once what it
      // wrote last has been read.
      if (!exited()) return 0;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) continue;
      return std::nullopt;
    }
    return std::nullopt;  // EIO: the last holder of the terminal closed it
  }
}

void PtyChild::set_window_size(int cols, int rows) {
  if (master_ < 0) return;
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  ::ioctl(master_, TIOCSWINSZ, &ws);
}

bool PtyChild::exited() {
  if (reaped_) return true;
  if (pid_ <= 0) return true;
  int status = 0;
  pid_t r;
  do r = ::waitpid(pid_, &status, WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r == 0) return false;
  reaped_ = true;  // reaped now, or by someone else (ECHILD)
  if (r == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

bool PtyChild::wait_exit(int timeout_ms) {
  if (exited()) return true;
  if (pidfd_ < 0) return false;
  pollfd p{pidfd_, POLLIN, 0};
  int r;
  do r = ::poll(&p, 1, timeout_ms);
  while (r < 0 && errno == EINTR);
  return exited();
}

void PtyChild::hang_up() {
  if (master_ >= 0) {
    // Closing the master hangs up the terminal: the kernel sends SIGHUP to the session.
    ::close(master_);
    master_ = -1;
  }
  if (reaped_ || pid_ <= 0) return;
  ::kill(pid_, SIGHUP);
  if (wait_exit(grace_ms_)) return;
  ::kill(pid_, SIGTERM);
  if (wait_exit(grace_ms_)) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  status_ = 128 + SIGKILL;
}

}  // namespace vox
