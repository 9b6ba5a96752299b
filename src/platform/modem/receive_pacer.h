#pragma once
// Lets received bytes through no faster than the serial line would carry them, for the
// feel of a real modem at 300 or 1200 baud.
#include <cstddef>
#include <cstdint>

#include "platform/serial/open_spec.h"

namespace vox {

class ReceivePacer {
 public:
  void set_line(const OpenSpec& spec) {
    int bits = 1 + spec.data_bits + (spec.parity == 'N' ? 0 : 1) + spec.stop_bits;
    per_second_ = spec.speed > 0 ? spec.speed / bits : 1;
    if (per_second_ < 1) per_second_ = 1;
  }
  // Starts a fresh budget: nothing is owed for the time before.
  void restart(int64_t now) {
    last_ms_ = now;
    milli_bytes_ = 0;
  }
  // How many bytes may be delivered at time now.
  std::size_t allowed(int64_t now) {
    if (now > last_ms_) {
      milli_bytes_ += (now - last_ms_) * per_second_;
      last_ms_ = now;
      // A quiet line does not save up: at most a twentieth of a second's worth at once.
      const int64_t burst = (per_second_ / 20 + 1) * 1000;
      if (milli_bytes_ > burst) milli_bytes_ = burst;
    }
    return static_cast<std::size_t>(milli_bytes_ / 1000);
  }
  void delivered(std::size_t n) { milli_bytes_ -= static_cast<int64_t>(n) * 1000; }
  // When the next byte may go, if none may go now.
  int64_t next_ms() const {
    int64_t missing = 1000 - milli_bytes_ % 1000;
    return last_ms_ + (missing + per_second_ - 1) / per_second_;
  }

 private:
  int64_t per_second_ = 30;
  int64_t last_ms_ = 0;
  int64_t milli_bytes_ = 0;  // thousandths of a byte the line could have carried
};

}  // namespace vox
