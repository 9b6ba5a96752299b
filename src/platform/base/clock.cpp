/*
 * Formats the wall clock as text through the virtual local_time, so each Clock subclass supplies
 * its own time, and implements the system clock.
 */
#include "platform/base/clock.h"

#include <chrono>
#include <cstdio>

namespace vox {

std::string Clock::time_of_day() {
  std::tm t = local_time();
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

std::string Clock::date_text() {
  std::tm t = local_time();
  char buf[48];
  // tm counts months from 0 and years from 1900: tm_mon 0 and tm_year 125 give 01 and 2025.
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
  return buf;
}

int64_t SystemClock::now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::tm SystemClock::local_time() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

std::tm SystemClock::local_time_ms(int& millis) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // Division truncates, so 999999999 ns gives 999, never 1000.
  millis = static_cast<int>(ts.tv_nsec / 1000000);
  std::tm t{};
  localtime_r(&ts.tv_sec, &t);
  return t;
}

}  // namespace vox
