#include "platform/files/fd_io.h"

#include <cerrno>
#include <csignal>
#include <ctime>

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace vox {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int UniqueFd::release() noexcept {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int UniqueFd::close_checked() noexcept {
  if (fd_ < 0) return 0;
  int rc = ::close(release());
  // After EINTR the descriptor is already released on Linux; retrying would close another.
  return (rc == 0 || errno == EINTR) ? 0 : errno;
}

namespace {

// Blocks SIGPIPE for one write and swallows the signal that write raised, if any.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipe_set_);
    sigaddset(&pipe_set_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_mask_);
  }
  ~SigpipeGuard() { pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr); }
  void absorb_after_epipe() {
    if (was_pending_) return;  // someone else's signal: leave it for them
    const timespec no_wait{0, 0};
    while (sigtimedwait(&pipe_set_, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }

 private:
  sigset_t pipe_set_;
  sigset_t old_mask_;
  bool was_pending_ = false;
};

// Waits until fd takes more bytes: 0, or ETIMEDOUT.
int wait_writable(int fd, int timeout_ms) noexcept {
  pollfd p{fd, POLLOUT, 0};
  for (;;) {
    int rc = ::poll(&p, 1, timeout_ms);
    if (rc > 0) return 0;  // writable, or an error the next write reports
    if (rc == 0) return ETIMEDOUT;
    if (errno != EINTR) return errno;
  }
}

// guard is null where the write cannot raise SIGPIPE.
template <typename WriteOnce>
int write_loop(std::string_view bytes, int fd, int timeout_ms, SigpipeGuard* guard, WriteOnce write_once) noexcept {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write_once(bytes.data() + done, bytes.size() - done, done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (int err = wait_writable(fd, timeout_ms)) return err;
        continue;
      }
      int err = errno;
      if (err == EPIPE && guard) guard->absorb_after_epipe();
      return err;
    }
    if (n == 0) return EIO;  // a write that makes no progress would loop forever
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

int write_all(int fd, std::string_view bytes, int timeout_ms) noexcept {
  SigpipeGuard guard;
  return write_loop(bytes, fd, timeout_ms, &guard, [fd](const char* p, size_t n, size_t) { return ::write(fd, p, n); });
}

int pwrite_all(int fd, std::string_view bytes, long long offset) noexcept {
  // pwrite(2) fails with ESPIPE on a pipe or socket, so it never raises SIGPIPE: no guard,
  // which saves three system calls on every block a transfer writes.
  return write_loop(bytes, fd, -1, nullptr, [fd, offset](const char* p, size_t n, size_t done) {
    return ::pwrite(fd, p, n, static_cast<off_t>(offset + static_cast<long long>(done)));
  });
}

}  // namespace vox
