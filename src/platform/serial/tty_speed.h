#pragma once
// Speeds outside the table of termios constants (250000, 1000000, ...), through the kernel's
// second termios interface, which carries the rate as a number. It cannot share a file with
// <termios.h>, whose structures have the same names, so it has a file of its own.
#include <optional>

namespace vox {

// Sets input and output to speed bits per second, keeping every other setting of fd. With
// drain, output already queued leaves at the old speed first. Returns 0 or the errno.
int set_any_speed(int fd, int speed, bool drain);

// The output and input rates the device says it runs at, or nullopt with errno set.
struct LineSpeeds {
  unsigned output;
  unsigned input;
};
std::optional<LineSpeeds> device_speeds(int fd);

}  // namespace vox
