#pragma once
// The termios settings of the line, built from its parameters. Pure functions, so every
// combination is checked without a device.
#include <termios.h>

#include <optional>

#include "platform/serial/open_spec.h"
#include "platform/serial/rs485.h"

namespace vox {

// How this run drives the line beyond the open specification (set from the command line).
// The defaults are the line as the open specification alone makes it.
struct TtyLineOptions {
  bool rts_cts_flow = false;  // the driver holds output while CTS is down and drives RTS
  bool dtr_on = true;         // DTR raised at open; off keeps a board that resets on DTR running
  bool rts_on = true;         // RTS raised at open (RS in the open specification also keeps it down)
  // Closing the line (leaving, a change of parameters) leaves DTR and RTS as they are
  // instead of dropping them: a board that resets on a DTR drop keeps running.
  bool keep_lines_on_close = false;
  // RS-485 half duplex through the driver while the line is open (none: the port as it is).
  std::optional<Rs485Options> rs485;
  bool operator==(const TtyLineOptions&) const = default;
};

// The termios constant for a speed, B0 for one that has none (it is set by number instead).
speed_t termios_speed(int speed);

// Character size (5 to 8), parity N E O M S (mark and space through CMSPAR; an unknown
// letter means none) and stop bits (1 or 2).
void set_termios_frame(termios& t, char parity, int data_bits, int stop_bits);

// Framing as the program switches it around transfers: 8 data bits is always 8N1; fewer
// keep the parity letter. One stop bit either way. Sizes outside 5 to 8 become 7.
void set_frame_termios(termios& t, char parity, int data_bits);

// The whole line from current: bytes pass unchanged both ways, the driver does no flow
// control, carrier loss does not hang the line up (CLOCAL: the modem's NO CARRIER must still
// be read) and the last close drops DTR (HUPCL). With PE the driver checks parity and marks
// bad bytes (INPCK, PARMRK). The caller refuses data bits below 5 first. With rts_cts_flow
// the driver does RTS/CTS flow control (CRTSCTS). A speed without a constant keeps the
// current speed here (38400 when it is 0, which would hang the line up); the caller then sets
// the number.
termios line_termios(const termios& current, const OpenSpec& spec, bool rts_cts_flow = false);

// Whether a device that reports running at got bits per second runs at asked: exactly for a
// speed with a constant; within 2% otherwise, the tolerance of a serial receiver and the
// kernel's own rule for naming a rate (a UART divides its clock and rarely hits a number).
bool speed_matches(int asked, unsigned got);

// Whether the device kept what was asked. A port without a UART (a pty) keeps the speed but
// may override the character format, so the two are compared separately.
bool same_speed(const termios& asked, const termios& got);
bool same_frame(const termios& asked, const termios& got);

}  // namespace vox
