#pragma once
// The termios settings of the line, built from its parameters. Pure functions, so every
// combination is checked without a device.
#include <termios.h>

#include "platform/serial/open_spec.h"

namespace vox {

// The termios constant for a speed of the open-spec table; B0 for anything else.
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
// bad bytes (INPCK, PARMRK). The caller refuses data bits below 5 first.
termios line_termios(const termios& current, const OpenSpec& spec);

// Whether the device kept what was asked. A port without a UART (a pty) keeps the speed but
// may override the character format, so the two are compared separately.
bool same_speed(const termios& asked, const termios& got);
bool same_frame(const termios& asked, const termios& got);

}  // namespace vox
