/*
 * Polls the status lines against one common start time, so the waits run side by side, until no
 * awaited line is down or one has used up its wait.
 */
#include "platform/serial/modem_wait.h"

#include <algorithm>
#include <limits>

namespace vox {

const char* wait_for_modem_lines(const OpenSpec& spec, Clock& clock, const ModemLineReader& read_lines,
                                 const Sleeper& sleep) {
  struct Wait {
    unsigned line;
    int ms;
    const char* name;
  };
  const Wait waits[] = {{MODEM_CTS, spec.cts_ms, "CTS"}, {MODEM_DSR, spec.dsr_ms, "DSR"}, {MODEM_CD, spec.cd_ms, "CD"}};
  const int64_t start = clock.now_ms();
  for (;;) {
    std::optional<unsigned> up = read_lines();
    if (!up) return nullptr;
    const int64_t now = clock.now_ms();
    int64_t next = std::numeric_limits<int64_t>::max();
    for (const Wait& w : waits) {
      if (w.ms <= 0 || (*up & w.line)) continue;
      if (now - start >= w.ms) return w.name;
      next = std::min(next, start + w.ms);
    }
    if (next == std::numeric_limits<int64_t>::max()) return nullptr;
    // Never zero or negative, as an expired wait has returned above. A 25 ms wait sleeps about 10,
    // 10 and 5.
    sleep(std::min(MODEM_LINE_STEP_MS, next - now));
  }
}

}  // namespace vox
