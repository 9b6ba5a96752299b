#pragma once
// RS-485 half duplex through the kernel's own switching: the driver raises RTS (the
// transceiver's driver enable) while it sends and drops it after, with the delays asked
// for. Only a driver with RS-485 support does this; on any other port it is refused.
#include <linux/serial.h>

namespace vox {

// Set from the command line (--rs485): the delays around sending, in ms.
struct Rs485Options {
  unsigned delay_before_ms = 0;  // RTS up this long before the first bit
  unsigned delay_after_ms = 0;   // and down this long after the last
  bool operator==(const Rs485Options&) const = default;
};

// The most a delay may be: the kernel's serial core caps both at this.
inline constexpr unsigned RS485_MAX_DELAY_MS = 100;

// What to ask the driver for, from what it has now: RS-485 on, RTS up while sending and
// down after, the receiver off while sending (a transceiver hears its own echo otherwise),
// the delays; the driver's other settings (bus termination, addressing) kept.
serial_rs485 rs485_request(const serial_rs485& current, const Rs485Options& options);

// Whether an error of TIOCGRS485 or TIOCSRS485 means the driver has no RS-485 mode at all.
bool no_rs485_mode(int err);

}  // namespace vox
