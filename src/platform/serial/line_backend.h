#pragma once
// One kind of device that can stand behind a serial port name: a termios tty, the built-in
// modem, or the simulated line of the tests. The SerialLine in front of it owns the
// program's receive buffer; a backend only moves bytes.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/waiter.h"
#include "platform/serial/open_spec.h"

namespace vox {

class Clock;

// The two modem control lines the program drives. A device without RTS of its own (the
// built-in modem) says so with has_rts false.
struct ControlLines {
  bool dtr = true;
  bool rts = true;
  bool has_rts = true;
};

// Waits for a vanished device to come back under its name: its descriptors and deadline go
// into the wait, and came_back() is asked after every wake-up.
class LineWatch : public Waitable {
 public:
  virtual bool came_back() = 0;
  // What row 25 says while the watch waits; empty: the program's usual line.
  virtual std::string waiting_status() const { return {}; }
};

class LineBackend : public Waitable {
 public:
  // Opens with every field of spec in force: speed and framing, RTS/DTR raised (RTS not
  // with RS), the CTS/DSR/CD waits, PE. Throws DeviceError: 68 when the device does not
  // exist or is busy, 64 for a value the device cannot do, others mapped from errno.
  virtual void open(const OpenSpec& spec) = 0;
  // Drops DTR and RTS and releases the device. Never throws.
  virtual void close() = 0;
  virtual bool is_open() const = 0;
  // Bytes the device holds that have not been fetched (the kernel's queue). Throws on a
  // vanished device (57), an overrun (69).
  virtual std::size_t pending() = 0;
  // Fetches up to max received bytes without blocking; returns how many: fewer than max only
  // when that was everything the device could hand over at that moment, so the caller need
  // not ask pending() as well. Throws as pending, and 57 for a parity error when PE is in force.
  virtual std::size_t fetch(char* buf, std::size_t max) = 0;
  // Sends all bytes, waiting for CTS/DSR/CD as the open specification asks (24 on a timeout).
  virtual void send(std::string_view bytes) = 0;
  // Break for about 165 ms, then the framing in force before.
  virtual void send_break() = 0;
  // 8 data bits: 8N1. 7 data bits: 7 bits with parity N, E, O or M. One stop bit always.
  virtual void set_frame(char parity, int data_bits) = 0;
  // True when everything written has left the device.
  virtual bool transmitter_empty() = 0;
  // DTR and RTS as they stand while the line is open; nullopt for a device without modem
  // lines (a pty), whose set_control_lines does nothing.
  virtual std::optional<ControlLines> control_lines() { return std::nullopt; }
  virtual void set_control_lines(const ControlLines& /*lines*/) {}
  // The kind of terminal the program is emulating, for a device that can tell the remote
  // (the built-in modem answers a telnet host's question with it). Others ignore it.
  virtual void set_terminal_type(std::string_view /*name*/) {}
  // After a line error: the device itself went away (unplugged, the far end of a pty gone),
  // so it can only be closed and, once it is back, opened again. Cleared by close.
  virtual bool vanished() const { return false; }
  // The device's name as the user gave it, for messages; empty when it has none.
  virtual std::string device_name() const { return {}; }
  // After vanished(), with the backend closed: a watch for the device's return, made only
  // then (null for a device that cannot come back).
  virtual std::unique_ptr<LineWatch> watch_for_return(Clock& /*clock*/) { return nullptr; }
};

}  // namespace vox
