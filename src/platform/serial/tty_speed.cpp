#include "platform/serial/tty_speed.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cerrno>

// <sys/ioctl.h> brings in the C library's termios structures, which clash with the kernel's.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace vox {

int set_any_speed(int fd, int speed, bool drain) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return errno;
  t.c_cflag &= ~CBAUD;
  t.c_cflag |= BOTHER;
  // An input rate of 0 in the speed bits would mean "same as output"; say it outright.
  t.c_cflag &= ~(CBAUD << IBSHIFT);
  t.c_cflag |= BOTHER << IBSHIFT;
  t.c_ospeed = static_cast<speed_t>(speed);
  t.c_ispeed = static_cast<speed_t>(speed);
  if (ioctl(fd, drain ? TCSETSW2 : TCSETS2, &t) != 0) return errno;
  return 0;
}

std::optional<LineSpeeds> device_speeds(int fd) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return std::nullopt;
  return LineSpeeds{t.c_ospeed, t.c_ispeed};
}

}  // namespace vox
