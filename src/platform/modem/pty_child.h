#pragma once
// A program run in a pseudo-terminal of its own, as a user would run it in a terminal: the
// pty is its controlling terminal, so it can ask the user things (a host key, a password)
// on it, and hanging up the pty ends it. Used for the system's ssh client.
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vox {

class PtyChild {
 public:
  struct Params {
    std::vector<std::string> argv;  // argv[0] is looked up on PATH
    std::string term;               // TERM in its environment; empty: TERM removed
    int cols = 80, rows = 24;
    int grace_ms = 2000;  // how long a hang-up waits after SIGHUP, and again after SIGTERM
  };
  // Starts it. On failure returns null with the reason in error ("ssh: No such file or
  // directory"). Never runs a shell.
  static std::unique_ptr<PtyChild> start(const Params& params, std::string& error);
  // Hangs up and reaps it.
  ~PtyChild();
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  // The pty's master side, non-blocking; -1 after hang_up.
  int fd() const { return master_; }
  // Readable once the program has exited (-1 where the system has no such descriptor).
  int exit_fd() const { return pidfd_; }
  pid_t pid() const { return pid_; }

  // Bytes written now, 0 when the pty takes none; nullopt once the pty is gone.
  std::optional<std::size_t> write_some(std::string_view data);
  // Bytes read now, 0 when there are none; nullopt once the program and everything it left
  // on the pty are gone (what came before has been read).
  std::optional<std::size_t> read_some(char* buf, std::size_t max);
  // The terminal's size as the program sees it (it is told by SIGWINCH).
  void set_window_size(int cols, int rows);
  // Whether it has exited (reaped then, its status kept).
  bool exited();
  std::optional<int> exit_status() const { return status_; }

  // Ends it: the pty is hung up and the program gets SIGHUP; one that is still there after
  // the grace gets SIGTERM, after another SIGKILL. Waits for it (on its exit descriptor, two
  // graces at most) and reaps it, so nothing is left behind. Doing it twice does nothing.
  void hang_up();

 private:
  PtyChild() = default;
  bool wait_exit(int timeout_ms);

  int grace_ms_ = 2000;
  int master_ = -1;
  int pidfd_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::optional<int> status_;
};

}  // namespace vox
