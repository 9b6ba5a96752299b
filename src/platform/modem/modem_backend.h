#pragma once
// The built-in Hayes modem: what stands behind a serial port when there is no serial
// hardware. In command mode it takes AT commands from the program and answers as a modem
// in verbose mode would; ATD opens a TCP connection (telnet unless dialled raw), and on
// line the bytes pass both ways. Everything happens inside the calls the program makes:
// nothing runs in the background and nothing blocks.
//
// Numbers: ATDT bbs.example.org, ATDT bbs.example.org:2323, ATDT 10.0.0.5:23,
// ATDT [::1]:2323, ATDT raw:host:port (no telnet layer), or a telephone-style number such as
// ATDT 555-1234 that the phone book maps to one of these. ATDT ssh:user@host[:port] runs the
// system's ssh client in a pty instead (CONNECT as it starts, NO CARRIER when it ends). A refused call is BUSY; no such
// host, no answer within S7 seconds, an unknown number or a typed byte while dialling give
// NO CARRIER. "+++" with a second (S12) of silence either side escapes to command mode.
// Closing the line is a drop of DTR: AT&D2 (the default) hangs up and resets, with NO
// CARRIER waiting when a call ended; AT&D1 goes to command mode keeping the call; AT&D0
// keeps everything as it was. A telnet host that asks is told our terminal type and a
// window of 80 x 24.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/clock.h"
#include "platform/modem/byte_queue.h"
#include "platform/modem/escape_guard.h"
#include "platform/modem/hayes_command.h"
#include "platform/modem/modem_connection.h"
#include "platform/modem/modem_settings.h"
#include "platform/modem/receive_pacer.h"
#include "platform/modem/tcp_dialer.h"
#include "platform/serial/line_backend.h"

namespace vox {

struct ModemOptions {
  // Text file of "number = host:port" lines; empty for none.
  std::string phonebook_path;
  // Seconds a dial waits for the remote to answer: S7 after a reset.
  int dial_timeout_s = 30;
  // Deliver received bytes no faster than the line speed would carry them.
  bool pace_receive = false;
  // Where names are looked up before asking the system's resolver.
  std::string hosts_file = "/etc/hosts";
};

class ModemBackend final : public LineBackend {
 public:
  explicit ModemBackend(Clock& clock, ModemOptions options = {});
  ~ModemBackend() override;

  void open(const OpenSpec& spec) override;
  void close() override;
  // DTR only: lowering it acts as the &D setting says (as closing the line does, but the
  // line stays open); RTS is not the modem's to use.
  std::optional<ControlLines> control_lines() override;
  void set_control_lines(const ControlLines& lines) override;
  bool is_open() const override { return open_; }
  std::size_t pending() override;
  std::size_t fetch(char* buf, std::size_t max) override;
  void send(std::string_view bytes) override;
  void send_break() override;
  void set_frame(char parity, int data_bits) override;
  bool transmitter_empty() override;
  void add_wait(WaitSet& ws) override;
  void set_terminal_type(std::string_view name) override;

  // For tests and the status of the call: a connection is up (on line or escaped).
  bool connected() const { return connection_ != nullptr; }
  bool on_line() const { return mode_ == Mode::Online; }
  // What waits to go to the remote, and what the remote sent that the program has not
  // taken: both must stay bounded whatever the remote does.
  std::size_t unsent_to_remote() const { return connection_ ? connection_->unsent() : 0; }
  std::size_t queued_for_program() const { return to_program_.size() + held_.size(); }

 private:
  enum class Mode { Command, Dialing, Online };
  enum class Result { None = -1, Ok = 0, Connect = 1, NoCarrier = 3, Error = 4, Busy = 7 };

  void service();
  void service_dial(int64_t now);
  void service_connection();
  void escape_done();
  void enter_command_mode();
  void reply(Result r);
  void info_line(std::string_view text);
  void command_byte(char c);
  void run_line(const std::string& body);
  // Runs one command; false ends the line (its result has been given).
  bool run_command(const HayesCommand& cmd, Result& result);
  void dial(const std::string& number, Result& result);
  void dial_ssh(const std::string& number, Result& result);
  void go_on_line();
  void hang_up();
  void reset();
  void drop_dtr();
  void hang_up_on_dtr(bool discard_received);
  std::size_t deliverable();
  void drop_carrier();

  Clock& clock_;
  ModemOptions options_;
  bool open_ = false;
  bool dtr_ = true;  // lowered by the program while the line is open
  OpenSpec spec_;
  ModemSettings settings_;
  Mode mode_ = Mode::Command;
  CommandLineEditor editor_;
  std::string last_line_;
  bool swallow_lf_ = false;

  std::unique_ptr<TcpDialer> dialer_;
  int64_t dial_deadline_ = 0;
  bool dial_raw_ = false;
  std::unique_ptr<ModemConnection> connection_;
  EscapeGuard escape_;

  ByteQueue to_program_;  // echo, replies and on-line data, in order
  ByteQueue held_;        // what the remote sent while we were escaped to command mode
  ReceivePacer pacer_;
  std::string terminal_type_ = "DUMB";
};

}  // namespace vox
