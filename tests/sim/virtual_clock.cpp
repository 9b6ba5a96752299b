#include "sim/virtual_clock.h"

namespace vox {

std::tm VirtualClock::local_time() {
  std::time_t t = static_cast<std::time_t>(wall_start_ + now_ / 1000);
  std::tm out{};
  gmtime_r(&t, &out);
  return out;
}

void SimWaiter::wait(bool want_keys, bool want_line, std::optional<int64_t> deadline_ms) {
  ++waits_;
  WaitSet ws;
  if (deadline_ms) ws.add_deadline(*deadline_ms);
  if (want_keys) keyboard_.add_wait(ws);
  if (want_line) line_.add_wait(ws);
  if (!ws.deadline_ms) throw SimulationIdle();
  clock_.set(*ws.deadline_ms);
  // Time jumps to the earliest event of either source: each may be ready.
  if (want_keys) keyboard_.wait_ended(true);
  if (want_line) line_.wait_ended(true);
}

}  // namespace vox
