#pragma once
// Recognises the escape from on-line to command mode: the escape character three times,
// with the guard time of silence from the program before the first and after the last,
// and less than the guard time between them. Anything else is data and goes on its way.
#include <cstdint>
#include <optional>

namespace vox {

class EscapeGuard {
 public:
  // The escape character (above 127: no escapes) and the guard time in force.
  void set(int escape_char, int64_t guard_ms) {
    escape_ = escape_char;
    guard_ms_ = guard_ms;
  }
  // A change of mode: the silence before an escape counts from now.
  void start(int64_t now) {
    last_ms_ = now;
    count_ = 0;
  }
  // One byte from the program at time now.
  void on_byte(char c, int64_t now);
  // When the third escape character is followed by silence until this time, the escape
  // is complete.
  std::optional<int64_t> deadline() const;
  bool due(int64_t now) const { return count_ == 3 && now >= last_ms_ + guard_ms_; }
  void clear() { count_ = 0; }

 private:
  int escape_ = '+';
  int64_t guard_ms_ = 1000;
  int64_t last_ms_ = 0;  // time of the last byte from the program
  int count_ = 0;        // escape characters seen in a row, each within the guard time
};

}  // namespace vox
