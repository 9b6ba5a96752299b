#pragma once
// The PC speaker, timed through the clock. One tone is in flight at a time: starting a tone
// first waits for the one still sounding. A terminal cannot play a frequency, so audible
// tones ring the terminal bell; what matters to the program is their timing.
#include <cstdint>

#include "platform/base/clock.h"
#include "platform/base/key_input.h"
#include "platform/base/waiter.h"

namespace vox {

inline constexpr int SILENT_TONE_HZ = 32767;

class Speaker {
 public:
  Speaker(Clock& clock, Waiter& waiter, Bell& bell) : clock_(clock), waiter_(waiter), bell_(bell) {}
  // Starts a tone of hz for ticks (18.2 per second) and returns; waits first for a tone
  // still sounding. SILENT_TONE_HZ is a silent pause.
  void tone(int hz, double ticks);
  // Waits until the tone in flight has ended.
  void wait_idle();
  // 800 Hz for a quarter second: rings the bell. It does not hold the program up, so the
  // margin alarm never slows typing.
  void beep();
  int beeps() const { return beeps_; }

 private:
  Clock& clock_;
  Waiter& waiter_;
  Bell& bell_;
  int64_t tone_end_ms_ = 0;
  int beeps_ = 0;
};

}  // namespace vox
