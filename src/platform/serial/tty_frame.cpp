/*
 * Turns line parameters into termios settings and judges whether a device kept them. At open,
 * line_termios reworks the device's current settings into a raw line; set_frame_termios later
 * changes only the character format. Both build that format in set_termios_frame. TtyBackend
 * applies the result, reads it back and hands both structures to the comparisons at the end.
 */
#include "platform/serial/tty_frame.h"

namespace vox {

namespace {

// Cleared before a format is set and compared afterwards, so it must hold every bit
// set_termios_frame can set. Without CMSPAR here, going from M to E would leave PARENB and CMSPAR
// set, which is S.
constexpr tcflag_t FRAME_BITS = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

speed_t termios_speed(int speed) {
  switch (speed) {
    case 75: return B75;
    case 110: return B110;
    case 150: return B150;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 50: return B50;
    case 134: return B134;
    case 200: return B200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    case 1152000: return B1152000;
    case 1500000: return B1500000;
    case 2000000: return B2000000;
    case 2500000: return B2500000;
    case 3000000: return B3000000;
    case 3500000: return B3500000;
    case 4000000: return B4000000;
    default: return B0;
  }
}

void set_termios_frame(termios& t, char parity, int data_bits, int stop_bits) {
  t.c_cflag &= ~FRAME_BITS;
  switch (data_bits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
  }
  switch (ascii_upper(parity)) {
    case 'E': t.c_cflag |= PARENB; break;
    case 'O': t.c_cflag |= PARENB | PARODD; break;
    // Stick parity: with CMSPAR, PARODD chooses a parity bit that is always 1 (mark).
    case 'M': t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 'S': t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  if (stop_bits == 2) t.c_cflag |= CSTOPB;
}

void set_frame_termios(termios& t, char parity, int data_bits) {
  if (data_bits == 8) {
    set_termios_frame(t, 'N', 8, 1);
  } else {
    set_termios_frame(t, parity, (data_bits >= 5 && data_bits <= 7) ? data_bits : 7, 1);
  }
}

termios line_termios(const termios& current, const OpenSpec& spec, bool rts_cts_flow) {
  termios t = current;
  cfmakeraw(&t);
  // cfmakeraw does not touch IXOFF, IXANY, INPCK or IGNPAR; an inherited IGNPAR would drop bad
  // bytes instead of marking them.
  t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | PARMRK | IGNPAR | ISTRIP | IGNBRK | BRKINT);
  if (spec.report_parity) t.c_iflag |= INPCK | PARMRK;
  t.c_cflag &= ~CRTSCTS;
  if (rts_cts_flow) t.c_cflag |= CRTSCTS;
  t.c_cflag |= CREAD | CLOCAL | HUPCL;
  // With VMIN 1, a non-blocking read of an empty line gives EAGAIN, so read_some can treat a
  // return of 0 as a possible hang-up.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  set_termios_frame(t, spec.parity, spec.data_bits, spec.stop_bits);
  speed_t speed = termios_speed(spec.speed);
  if (speed == B0) speed = cfgetospeed(&current) == B0 ? B38400 : cfgetospeed(&current);
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  return t;
}

bool speed_matches(int asked, unsigned got) {
  if (termios_speed(asked) != B0) return got == static_cast<unsigned>(asked);
  const long diff = static_cast<long>(got) - asked;
  // Asked 250000: a report of 245000 passes (5000 * 50 = 250000), 244999 does not.
  return (diff < 0 ? -diff : diff) * 50 <= asked;
}

// Compares speed codes, not bits per second, so apply uses it only for speeds that have a
// constant.
bool same_speed(const termios& asked, const termios& got) {
  return cfgetospeed(&asked) == cfgetospeed(&got) && cfgetispeed(&asked) == cfgetispeed(&got);
}

bool same_frame(const termios& asked, const termios& got) {
  return (asked.c_cflag & FRAME_BITS) == (got.c_cflag & FRAME_BITS);
}

}  // namespace vox
