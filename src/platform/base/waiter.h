#pragma once
// Waiting without spinning. Whatever can produce input (the keyboard, the serial line)
// says which descriptors to watch and when it next needs attention; the waiter blocks in
// poll(2) on all of them. The simulated platform advances a virtual clock instead.
#include <cstdint>
#include <optional>
#include <vector>

namespace vox {

struct WaitSet {
  std::vector<int> read_fds;
  std::vector<int> write_fds;
  std::optional<int64_t> deadline_ms;  // monotonic; the earliest wins

  void add_deadline(int64_t t) {
    if (!deadline_ms || t < *deadline_ms) deadline_ms = t;
  }
};

class Waitable {
 public:
  virtual ~Waitable() = default;
  // Adds the descriptors to watch and any deadline of its own (a modem guard time).
  virtual void add_wait(WaitSet& ws) = 0;
  // After a wait that watched it: whether any of its descriptors came back ready (true
  // where the waiter cannot tell). A source that would otherwise look at its device after
  // every wait can leave that look out when nothing of its own woke the wait.
  virtual void wait_ended(bool ready) { (void)ready; }
};

class Waiter {
 public:
  virtual ~Waiter() = default;
  // Blocks until a key may be ready (want_keys), line data may be ready (want_line), or the
  // monotonic time deadline_ms has come. Returning early is allowed; callers re-check.
  // Before blocking, the host screen is brought up to date.
  virtual void wait(bool want_keys, bool want_line, std::optional<int64_t> deadline_ms) = 0;
};

}  // namespace vox
