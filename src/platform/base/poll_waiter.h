#pragma once
// The real waiter: paints the host screen, then blocks in poll(2) on the keyboard and the
// line until one has input or the earliest deadline comes.
//
// It also watches for the signals that ask a program to end (hang-up, interrupt, quit,
// terminate). A handler cannot leave the program cleanly from wherever it interrupted it,
// so the handler only writes the signal's number to a pipe that every wait watches; the
// wait then throws TerminationRequested, and the program's outermost frame leaves the way
// the exit command does (line and files closed, terminal given back). Signals that were
// ignored when the waiter was made (nohup, a background job) stay ignored.
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/waiter.h"

struct pollfd;

namespace vox {

// A signal asked the program to end. Not a DeviceError: no recovery applies.
class TerminationRequested : public std::runtime_error {
 public:
  explicit TerminationRequested(int signo);
  int signal_number() const { return signo_; }

 private:
  int signo_;
};

class PollWaiter final : public Waiter {
 public:
  // Takes over the four signals; make it before the terminal library starts, so the
  // library finds them handled and leaves them alone.
  // paint brings the host screen up to date before each wait; when it puts a paint off (the
  // last one was too recent) it returns the time it wants to be called again.
  using Paint = std::function<std::optional<int64_t>()>;
  PollWaiter(Clock& clock, Waitable& keyboard, Waitable& line, Paint paint);
  ~PollWaiter() override;
  PollWaiter(const PollWaiter&) = delete;
  PollWaiter& operator=(const PollWaiter&) = delete;

  // Throws TerminationRequested once, at the first wait after one of the signals came.
  void wait(bool want_keys, bool want_line, std::optional<int64_t> deadline_ms) override;

 private:
  void throw_if_signalled();

  Clock& clock_;
  Waitable& keyboard_;
  Waitable& line_;
  Paint paint_;
  bool signals_installed_ = false;
  bool termination_reported_ = false;
  WaitSet wait_set_;
  std::vector<pollfd> poll_fds_;
};

}  // namespace vox
