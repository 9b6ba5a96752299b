#include "platform/serial/rs485.h"

#include <cerrno>

namespace vox {

serial_rs485 rs485_request(const serial_rs485& current, const Rs485Options& options) {
  serial_rs485 r = current;
  r.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
  r.flags &= ~static_cast<__u32>(SER_RS485_RTS_AFTER_SEND | SER_RS485_RX_DURING_TX);
  r.delay_rts_before_send = options.delay_before_ms;
  r.delay_rts_after_send = options.delay_after_ms;
  return r;
}

bool no_rs485_mode(int err) {
  // ENOTTY: the driver knows no such request (a pty, a USB adapter without it); EINVAL: it
  // refuses RS-485 as such; ENOIOCTLCMD (515) is the kernel's own form of ENOTTY.
  return err == ENOTTY || err == EINVAL || err == 515;
}

}  // namespace vox
