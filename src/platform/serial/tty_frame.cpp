#include "platform/serial/tty_frame.h"

namespace vox {

namespace {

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

termios line_termios(const termios& current, const OpenSpec& spec) {
  termios t = current;
  cfmakeraw(&t);
  t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | PARMRK | IGNPAR | ISTRIP | IGNBRK | BRKINT);
  if (spec.report_parity) t.c_iflag |= INPCK | PARMRK;
  t.c_cflag &= ~CRTSCTS;
  t.c_cflag |= CREAD | CLOCAL | HUPCL;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  set_termios_frame(t, spec.parity, spec.data_bits, spec.stop_bits);
  cfsetispeed(&t, termios_speed(spec.speed));
  cfsetospeed(&t, termios_speed(spec.speed));
  return t;
}

bool same_speed(const termios& asked, const termios& got) {
  return cfgetospeed(&asked) == cfgetospeed(&got) && cfgetispeed(&asked) == cfgetispeed(&got);
}

bool same_frame(const termios& asked, const termios& got) {
  return (asked.c_cflag & FRAME_BITS) == (got.c_cflag & FRAME_BITS);
}

}  // namespace vox
