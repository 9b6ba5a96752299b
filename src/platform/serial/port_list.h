#pragma once
// The serial ports this machine has, for `voxline --list`: what the kernel lists as tty
// devices backed by hardware (USB adapters, on-board UARTs), with the names udev gives them
// and whether another program holds one.
#include <optional>
#include <string>
#include <vector>

namespace vox {

struct SerialPort {
  std::string path;         // "/dev/ttyUSB0"
  std::string driver;       // "ftdi_sio", "cdc_acm", "serial8250"; empty when unknown
  std::vector<std::string> names;  // the stable names that lead to it ("/dev/serial/by-id/...")
  std::optional<long> held_by;     // the PID of a running program with a lock file for it
};

struct PortRoots {
  std::string sys = "/sys";
  std::string dev = "/dev";
  std::vector<std::string> lock_dirs;  // empty: the usual lock directories
};

// Sorted by path: the USB and ACM adapters, the on-board ports. An on-board UART the kernel
// reserves a name for but found no chip behind (its type 0) is left out, as are virtual
// terminals and pseudo-terminals.
std::vector<SerialPort> list_serial_ports(const PortRoots& roots = PortRoots());

// The listing as the option prints it, one port a line; a line saying none were found
// when the list is empty.
std::string format_port_list(const std::vector<SerialPort>& ports);

}  // namespace vox
