/*
 * Runs a shell command and feeds it through a pipe. Starting it first finishes any earlier
 * command, then leaves the pipe's write end in input_ and the child in pid_. Writes go to that
 * pipe, and finishing closes it, waits, and reaps the child. The timeout given at the start
 * applies to writes and to each wait for exit.
 */
#include "platform/files/print_pipe.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vox {
namespace {

// True when the process has exited within timeout_ms (or when we cannot tell: then the
// caller's blocking wait decides).
bool exited_within(pid_t pid, int timeout_ms) {
  // A pidfd polls readable once the process exits, which allows a wait with a timeout and leaves
  // the exit status for waitpid.
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd) return true;
  pollfd p{pidfd.get(), POLLIN, 0};
  for (;;) {
    int rc = ::poll(&p, 1, timeout_ms);
    if (rc >= 0) return rc > 0;
    if (errno != EINTR) return true;
  }
}

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

}  // namespace

PrintPipe::~PrintPipe() { finish(); }

int PrintPipe::start(const std::string& command, int timeout_ms) {
  finish();
  timeout_ms_ = timeout_ms;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);

  SpawnSetup s;
  // The copy on descriptor 0 survives exec, while O_CLOEXEC closes the original pipe ends. If the
  // command kept a write end, it would never see the end of its input.
  posix_spawn_file_actions_adddup2(&s.actions_, read_end.get(), 0);
  posix_spawn_file_actions_addopen(&s.actions_, 1, "/dev/null", O_WRONLY, 0);
  // Actions run in order, so 1 already points at /dev/null when it is copied to 2.
  posix_spawn_file_actions_adddup2(&s.actions_, 1, 2);
  // The command gets ordinary signal handling whatever this program has set up.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&s.attr_, &none);
  posix_spawnattr_setsigdefault(&s.attr_, &defaults);
  posix_spawnattr_setflags(&s.attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t pid = -1;
  int err = ::posix_spawn(&pid, "/bin/sh", &s.actions_, &s.attr_, const_cast<char**>(argv),
                          environ);
  if (err != 0) return err;
  // Non-blocking, so a command that stops reading shows up as a timeout, not a hang.
  ::fcntl(write_end.get(), F_SETFL, ::fcntl(write_end.get(), F_GETFL) | O_NONBLOCK);
  input_ = std::move(write_end);
  pid_ = pid;
  return 0;
}

int PrintPipe::write(std::string_view bytes) {
  if (!input_) return EPIPE;
  return write_all(input_.get(), bytes, timeout_ms_);
}

bool PrintPipe::finish() {
  // Closing the write end comes first, because a command that reads to the end of its input would
  // otherwise not exit.
  input_.reset();
  if (pid_ <= 0) return true;
  const pid_t pid = pid_;
  pid_ = -1;
  if (!exited_within(pid, timeout_ms_)) {
    ::kill(pid, SIGTERM);
    if (!exited_within(pid, timeout_ms_)) ::kill(pid, SIGKILL);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vox
