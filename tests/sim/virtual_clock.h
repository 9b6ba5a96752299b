#pragma once
// Virtual time for tests and the simulated platform: nothing moves unless the waiter
// advances it, so a 100-second timeout costs nothing.
#include <stdexcept>

#include "platform/base/clock.h"
#include "platform/base/waiter.h"

namespace vox {

class VirtualClock final : public Clock {
 public:
  int64_t now_ms() override { return now_; }
  std::tm local_time() override;
  std::tm local_time_ms(int& millis) override {
    millis = static_cast<int>(now_ % 1000);
    return local_time();
  }
  void set(int64_t t) {
    if (t > now_) now_ = t;
  }
  void advance(int64_t ms) { now_ += ms; }
  // Wall clock at virtual time 0 (seconds since the epoch, taken as local time).
  void set_wall_start(int64_t epoch_s) { wall_start_ = epoch_s; }

 private:
  int64_t now_ = 1000000;
  int64_t wall_start_ = 1767225600;  // a fixed day, so texts are reproducible
};

// Thrown by SimWaiter when the program would block for ever: nothing scripted is left.
struct SimulationIdle : std::runtime_error {
  SimulationIdle() : std::runtime_error("simulation idle: nothing left to happen") {}
};

// Advances the virtual clock to the earliest thing that can happen instead of blocking.
class SimWaiter final : public Waiter {
 public:
  SimWaiter(VirtualClock& clock, Waitable& keyboard, Waitable& line)
      : clock_(clock), keyboard_(keyboard), line_(line) {}
  void wait(bool want_keys, bool want_line, std::optional<int64_t> deadline_ms) override;
  int waits() const { return waits_; }

 private:
  VirtualClock& clock_;
  Waitable& keyboard_;
  Waitable& line_;
  int waits_ = 0;
};

}  // namespace vox
