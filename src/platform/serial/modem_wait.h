#pragma once
// Waiting for the modem's status lines before a write: CTS, DSR and carrier each with the
// wait of its option word. The lines raise no event a program can poll for, so the wait
// looks at them in short steps, and only for as long as the option allows.
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/base/clock.h"
#include "platform/serial/open_spec.h"

namespace vox {

enum ModemLine : unsigned { MODEM_CTS = 1, MODEM_DSR = 2, MODEM_CD = 4 };

// How often the lines are looked at while one is awaited.
inline constexpr int64_t MODEM_LINE_STEP_MS = 10;

// The lines that are up, or nullopt when the device has none (a pty): all count as up.
using ModemLineReader = std::function<std::optional<unsigned>()>;
using Sleeper = std::function<void(int64_t ms)>;

// Returns once every line with a wait is up; or the name of the first line ("CTS", "DSR",
// "CD") that stayed down for its whole wait. nullptr means ready.
const char* wait_for_modem_lines(const OpenSpec& spec, Clock& clock, const ModemLineReader& read_lines,
                                 const Sleeper& sleep);

}  // namespace vox
