#pragma once
// XMODEM with the checksum protocol, both directions.
#include "core/program.h"

namespace vox {

// Receives into receive_file_name once the receive has started (receive_active, mode "X").
void xmodem_receive(Program& p);
// Sends transmit_file_name once the transmit has started (transmit_active, mode "X").
void xmodem_transmit(Program& p);
// Ends an XMODEM transmit that recovery left behind.
void cancel_xmodem_transmit(Program& p);

}  // namespace vox
