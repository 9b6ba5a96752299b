/*
 * Paces tones by one stored end time, waiting in a loop because the waiter may return early.
 */
#include "platform/base/speaker.h"

namespace vox {

void Speaker::wait_idle() {
  while (clock_.now_ms() < tone_end_ms_) waiter_.wait(false, false, tone_end_ms_);
}

void Speaker::tone(int hz, double ticks) {
  wait_idle();
  if (ticks < 0) ticks = 0;
  tone_end_ms_ = clock_.now_ms() + ticks_to_ms(ticks);
  // A zero or negative hz still takes its time, silently.
  if (hz != SILENT_TONE_HZ && hz > 0 && ticks > 0) bell_.ring();
}

void Speaker::beep() {
  ++beeps_;
  bell_.ring();
}

}  // namespace vox
