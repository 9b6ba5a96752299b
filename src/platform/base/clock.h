#pragma once
// Time as the program sees it: a monotonic millisecond count for every wait and timeout,
// and the local wall clock for the call timer and the texts that show the time.
#include <cstdint>
#include <ctime>
#include <string>

namespace vox {

// One tick of the PC timer: 18.2 per second. Timed pauses are counted in these.
inline constexpr double TICKS_PER_SECOND = 18.2;
inline int64_t ticks_to_ms(double ticks) { return static_cast<int64_t>(ticks * 1000.0 / TICKS_PER_SECOND + 0.5); }

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t now_ms() = 0;      // monotonic
  virtual std::tm local_time() = 0;  // wall clock
  // The wall clock with its milliseconds, read at one instant.
  virtual std::tm local_time_ms(int& millis) {
    millis = 0;
    return local_time();
  }
  std::string time_of_day();         // "HH:MM:SS", 24-hour
  std::string date_text();           // "MM-DD-YYYY"
};

class SystemClock final : public Clock {
 public:
  int64_t now_ms() override;
  std::tm local_time() override;
  std::tm local_time_ms(int& millis) override;
};

}  // namespace vox
