#pragma once
// The real waiter: paints the host screen, then blocks in poll(2) on the keyboard and the
// line until one has input or the earliest deadline comes.
#include <functional>

#include "platform/base/clock.h"
#include "platform/base/waiter.h"

namespace vox {

class PollWaiter final : public Waiter {
 public:
  PollWaiter(Clock& clock, Waitable& keyboard, Waitable& line, std::function<void()> paint)
      : clock_(clock), keyboard_(keyboard), line_(line), paint_(std::move(paint)) {}
  void wait(bool want_keys, bool want_line, std::optional<int64_t> deadline_ms) override;

 private:
  Clock& clock_;
  Waitable& keyboard_;
  Waitable& line_;
  std::function<void()> paint_;
};

}  // namespace vox
