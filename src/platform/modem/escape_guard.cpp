#include "platform/modem/escape_guard.h"

namespace vox {

void EscapeGuard::on_byte(char c, int64_t now) {
  const int64_t gap = now - last_ms_;
  last_ms_ = now;
  if (escape_ > 127 || static_cast<unsigned char>(c) != escape_) {
    count_ = 0;
    return;
  }
  // With a guard time of 0 there is nothing to time: three in a row are the escape.
  const bool quiet_before = gap >= guard_ms_;
  const bool close_after_last = gap < guard_ms_ || guard_ms_ == 0;
  if (count_ == 1 || count_ == 2) {
    if (close_after_last) {
      ++count_;
      return;
    }
  }
  // A fourth character cancels; a character after a long enough silence may start anew.
  count_ = quiet_before ? 1 : 0;
}

std::optional<int64_t> EscapeGuard::deadline() const {
  if (count_ != 3) return std::nullopt;
  return last_ms_ + guard_ms_;
}

}  // namespace vox
