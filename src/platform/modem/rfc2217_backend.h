#pragma once
// A remote serial port behind a telnet server that speaks the COM-PORT option (RFC 2217):
// rfc2217://HOST:PORT. The connection is a socket line (SocketBackend: kept across the
// program's close and open, connected again when lost); on it, telnet in binary mode both
// ways, and the port's settings are the line's: speed, data bits, parity, stop bits and
// flow control are set on the remote port at every open and every change of framing,
// DTR and RTS with SET-CONTROL, break as the remote port's break. The server's notices of
// its modem lines (CTS, DSR, CD) stand in for the lines a tty reports, for the
// line's CS/DS/CD waits; FLOWCONTROL-SUSPEND holds what the program sends until RESUME.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/errors.h"
#include "platform/modem/byte_queue.h"
#include "platform/modem/socket_backend.h"
#include "platform/modem/telnet_codec.h"

namespace vox {

// How long an open waits for the server to agree to the COM-PORT option.
inline constexpr int64_t RFC2217_AGREE_TIMEOUT_MS = 5000;
// Received data held while a write waits (for a resume, a modem line): beyond it the
// socket is left to hold the rest.
inline constexpr std::size_t RFC2217_HELD_INPUT = 64 * 1024;

struct Rfc2217Options {
  bool rts_cts_flow = false;
  bool dtr_on = true;
  bool rts_on = true;
};

// "rfc2217://HOST:PORT" (either case) as a socket target; nullopt with the reason as
// parse_socket_target gives it (empty: not such a name).
bool names_rfc2217(std::string_view device);
std::optional<SocketTarget> parse_rfc2217_target(std::string_view device, std::string* problem = nullptr);

class Rfc2217Backend final : public LineBackend {
 public:
  Rfc2217Backend(SocketTarget target, Clock& clock, Rfc2217Options options = {},
                 int64_t agree_timeout_ms = RFC2217_AGREE_TIMEOUT_MS, int64_t send_timeout_ms = SOCKET_SEND_TIMEOUT_MS);

  // 68 when the server does not take the COM-PORT option.
  void open(const OpenSpec& spec) override;
  void close() override {
    held_.reset();
    socket_.close();
  }
  bool is_open() const override { return socket_.is_open(); }
  std::size_t pending() override;
  std::size_t fetch(char* buf, std::size_t max) override;
  void send(std::string_view bytes) override;
  void send_break() override;
  void set_frame(char parity, int data_bits) override;
  bool transmitter_empty() override { return socket_.transmitter_empty(); }
  std::optional<ControlLines> control_lines() override;
  void set_control_lines(const ControlLines& lines) override;
  bool vanished() const override { return socket_.vanished(); }
  std::string device_name() const override { return socket_.device_name(); }
  std::unique_ptr<LineWatch> watch_for_return(Clock& clock) override { return socket_.watch_for_return(clock); }
  void add_wait(WaitSet& ws) override;

  const TelnetCodec& codec() const { return codec_; }
  // Asks the remote port to drop what it holds in both directions.
  void purge();

 private:
  void command(unsigned char cmd, std::string_view value);
  void command(unsigned char cmd, unsigned char value) { command(cmd, std::string_view(reinterpret_cast<const char*>(&value), 1)); }
  void send_settings(const OpenSpec& spec);
  void send_control_lines();
  // Reads what the socket has into data_, answering the server; true when it read any.
  bool take_in();
  // Waits up to ms on the socket, then takes in what came.
  void wait_on_socket(int64_t ms);
  std::optional<unsigned> modem_lines() const;

  SocketBackend socket_;
  Clock& clock_;
  Rfc2217Options options_;
  int64_t agree_timeout_ms_, send_timeout_ms_;
  TelnetCodec codec_;
  ByteQueue data_;  // decoded, not yet fetched
  std::string reply_, out_;
  std::optional<DeviceError> held_;  // a loss behind data not fetched yet
  OpenSpec spec_;
  bool dtr_ = true, rts_ = true;
};

}  // namespace vox
