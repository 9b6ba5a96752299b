#include "platform/modem/modem_backend.h"

#include "platform/base/errors.h"
#include "platform/modem/ssh_target.h"

#include <cstdio>

namespace vox {

namespace {

// Received data is taken from the socket only while the program has less than this
// waiting, so a program that stops reading (XOFF, a long command) holds back the remote
// through TCP instead of filling memory.
constexpr std::size_t RECEIVE_QUEUE_LIMIT = 64 * 1024;
// Data the remote has not taken yet. Beyond this a write fails as a line whose remote end
// has stopped listening, the way a tty reports a CTS that never comes.
constexpr std::size_t SEND_QUEUE_LIMIT = 1024 * 1024;

constexpr std::string_view IDENTITY = "VOXLINE III built-in modem: telnet and TCP dialling";

const char* verbose_text(int code) {
  switch (code) {
    case 0: return "OK";
    case 1: return "CONNECT";
    case 3: return "NO CARRIER";
    case 4: return "ERROR";
    case 7: return "BUSY";
  }
  return "ERROR";
}

// The numeric CONNECT codes of the common extended result sets.
int numeric_connect_code(int speed) {
  switch (speed) {
    case 1200: return 5;
    case 2400: return 10;
    case 4800: return 11;
    case 9600: return 12;
    case 19200: return 16;
  }
  return 1;
}

}  // namespace

ModemBackend::ModemBackend(Clock& clock, ModemOptions options)
    : clock_(clock), options_(std::move(options)) {
  settings_.reset(options_.dial_timeout_s);
}

ModemBackend::~ModemBackend() = default;

void ModemBackend::open(const OpenSpec& spec) {
  if (open_) close();
  // Any framing is taken: there is no wire on which a mismatch could garble anything.
  spec_ = spec;
  pacer_.set_line(spec_);
  pacer_.restart(clock_.now_ms());
  escape_.start(clock_.now_ms());
  open_ = true;
  dtr_ = true;
}

void ModemBackend::close() {
  // Closing drops DTR. With &D0 what the remote sent meanwhile waits for the line to be
  // opened again; with &D2 a call ended this way is reported, in the form in force until
  // then, when the line is opened again.
  if (open_ && settings_.dtr_mode < 2)
    drop_dtr();
  else
    hang_up_on_dtr(true);
  open_ = false;
}

void ModemBackend::drop_dtr() {
  if (settings_.dtr_mode == 0) return;  // DTR is ignored: call, mode and settings stay
  if (settings_.dtr_mode == 1) {
    // As the escape does: command mode with the call kept, and the OK that says so. A
    // dial in progress is abandoned, there being no call to keep.
    if (mode_ == Mode::Dialing) {
      dialer_.reset();
      enter_command_mode();
    } else if (mode_ == Mode::Online) {
      enter_command_mode();
      reply(Result::Ok);
    }
    editor_.clear();
    return;
  }
  hang_up_on_dtr(false);
}

// &D2: hang up and go back to the reset state, with NO CARRIER for a call that was up.
void ModemBackend::hang_up_on_dtr(bool discard_received) {
  const bool had_call = connection_ != nullptr;
  hang_up();
  if (discard_received) to_program_.clear();
  if (had_call) reply(Result::NoCarrier);
  reset();
}

std::optional<ControlLines> ModemBackend::control_lines() {
  if (!open_) return std::nullopt;
  return ControlLines{dtr_, true, false};
}

void ModemBackend::set_control_lines(const ControlLines& lines) {
  if (!open_ || lines.dtr == dtr_) return;
  dtr_ = lines.dtr;
  if (!dtr_) drop_dtr();
}

void ModemBackend::reset() {
  hang_up();
  settings_.reset(options_.dial_timeout_s);
  editor_.clear();
  last_line_.clear();
  swallow_lf_ = false;
}

void ModemBackend::hang_up() {
  dialer_.reset();
  connection_.reset();
  held_.clear();
  enter_command_mode();
}

void ModemBackend::enter_command_mode() {
  mode_ = Mode::Command;
  escape_.start(clock_.now_ms());
}

void ModemBackend::reply(Result r) {
  if (settings_.quiet || r == Result::None) return;
  const int code = static_cast<int>(r);
  const char cr = static_cast<char>(settings_.s[S_CR_CHAR]);
  const char lf = static_cast<char>(settings_.s[S_LF_CHAR]);
  if (!settings_.verbose) {
    int n = r == Result::Connect ? numeric_connect_code(spec_.speed) : code;
    to_program_.append(std::to_string(n));
    to_program_.push(cr);
    return;
  }
  std::string text = verbose_text(code);
  if (r == Result::Connect) text += " " + std::to_string(spec_.speed);
  to_program_.push(cr);
  to_program_.push(lf);
  to_program_.append(text);
  to_program_.push(cr);
  to_program_.push(lf);
}

void ModemBackend::info_line(std::string_view text) {
  const char cr = static_cast<char>(settings_.s[S_CR_CHAR]);
  const char lf = static_cast<char>(settings_.s[S_LF_CHAR]);
  if (settings_.verbose) {
    to_program_.push(cr);
    to_program_.push(lf);
  }
  to_program_.append(text);
  to_program_.push(cr);
  to_program_.push(lf);
}

void ModemBackend::service() {
  if (!open_) return;
  const int64_t now = clock_.now_ms();
  if (mode_ == Mode::Dialing) service_dial(now);
  if (connection_) service_connection();
  if (mode_ != Mode::Dialing && escape_.due(now)) escape_done();
}

void ModemBackend::escape_done() {
  escape_.clear();
  if (mode_ == Mode::Online) {
    enter_command_mode();
    reply(Result::Ok);
    return;
  }
  // Already in command mode, a guarded escape still gets an answer, so that a hang-up
  // procedure run twice, or with no call at all, learns at once where the line stands.
  editor_.clear();
  reply(connection_ ? Result::Ok : Result::NoCarrier);
}

void ModemBackend::service_dial(int64_t now) {
  switch (dialer_->service()) {
    case TcpDialer::Outcome::Pending:
      // Like a telephone modem when S7 runs out: NO CARRIER, which is also what tells the
      // redial loop to try again.
      if (now >= dial_deadline_) {
        dialer_.reset();
        enter_command_mode();
        reply(Result::NoCarrier);
      }
      return;
    case TcpDialer::Outcome::Connected:
      connection_ = std::make_unique<ModemConnection>(dialer_->release_socket(), !dial_raw_);
      connection_->set_terminal_type(terminal_type_);
      dialer_.reset();
      reply(Result::Connect);
      go_on_line();
      return;
    case TcpDialer::Outcome::Refused:
      dialer_.reset();
      enter_command_mode();
      reply(Result::Busy);
      return;
    case TcpDialer::Outcome::Failed:  // no such host, or no way to reach it
      dialer_.reset();
      enter_command_mode();
      reply(Result::NoCarrier);
      return;
  }
}

void ModemBackend::service_connection() {
  bool alive = connection_->flush();
  ByteQueue& into = mode_ == Mode::Online ? to_program_ : held_;
  // Nothing is read while the remote is not taking what we owe it: telnet answers pile up
  // no further, and the program's next write fails as on any stalled call.
  if (alive && into.size() < RECEIVE_QUEUE_LIMIT && connection_->unsent() < SEND_QUEUE_LIMIT)
    alive = connection_->receive(into, RECEIVE_QUEUE_LIMIT - into.size(), SEND_QUEUE_LIMIT);
  if (!alive) drop_carrier();
}

void ModemBackend::drop_carrier() {
  // What the remote sent before it went is delivered first; what arrived while we were
  // in command mode is lost with the call, as on a real modem.
  hang_up();
  reply(Result::NoCarrier);
}

void ModemBackend::go_on_line() {
  mode_ = Mode::Online;
  escape_.start(clock_.now_ms());
  to_program_.append(held_.view());
  held_.clear();
}

std::size_t ModemBackend::deliverable() {
  std::size_t n = to_program_.size();
  if (options_.pace_receive) {
    std::size_t allowed = pacer_.allowed(clock_.now_ms());
    if (allowed < n) n = allowed;
  }
  return n;
}

std::size_t ModemBackend::pending() {
  service();
  return deliverable();
}

std::size_t ModemBackend::fetch(char* buf, std::size_t max) {
  service();
  std::size_t n = deliverable();
  if (n > max) n = max;
  n = to_program_.take(buf, n);
  if (options_.pace_receive) pacer_.delivered(n);
  // With fewer than 8 data bits the line cannot carry the high bits.
  if (spec_.data_bits < 8) {
    const auto mask = static_cast<unsigned char>((1u << spec_.data_bits) - 1);
    for (std::size_t i = 0; i < n; ++i) buf[i] = static_cast<char>(buf[i] & mask);
  }
  return n;
}

void ModemBackend::send(std::string_view bytes) {
  if (!open_) throw DeviceError(ERR_BAD_FILE_NUMBER, "modem: line not open");
  service();
  if (mode_ == Mode::Online && connection_->unsent() >= SEND_QUEUE_LIMIT)
    throw DeviceError(ERR_DEVICE_TIMEOUT, "modem: the remote is not taking data");
  const int64_t now = clock_.now_ms();
  const auto mask = static_cast<unsigned char>(spec_.data_bits < 8 ? (1u << spec_.data_bits) - 1 : 0xFF);
  escape_.set(settings_.s[S_ESCAPE_CHAR], settings_.guard_ms());
  std::string data;
  for (char raw : bytes) {
    const char c = static_cast<char>(raw & mask);
    if (swallow_lf_) {
      swallow_lf_ = false;
      // The LF that a CR LF line end puts after a command is not a keystroke.
      if (c == static_cast<char>(settings_.s[S_LF_CHAR])) continue;
    }
    switch (mode_) {
      case Mode::Online:
        escape_.on_byte(c, now);
        data.push_back(c);
        break;
      case Mode::Dialing:
        // Any character aborts a dial, and is used up doing so.
        dialer_.reset();
        enter_command_mode();
        reply(Result::NoCarrier);
        break;
      case Mode::Command:
        escape_.on_byte(c, now);
        command_byte(c);
        break;
    }
  }
  if (connection_ && !data.empty()) connection_->send(data);
  if (connection_ && !connection_->flush()) drop_carrier();
}

void ModemBackend::command_byte(char c) {
  if (settings_.echo) to_program_.push(c);
  switch (editor_.feed(c, settings_)) {
    case CommandLineEditor::Event::None:
      return;
    case CommandLineEditor::Event::Line:
      swallow_lf_ = true;
      if (editor_.overflowed()) {
        reply(Result::Error);
        return;
      }
      last_line_ = editor_.line();
      run_line(last_line_);
      return;
    case CommandLineEditor::Event::Repeat:
      run_line(last_line_);
      return;
  }
}

void ModemBackend::run_line(const std::string& body) {
  auto commands = parse_command_line(body);
  if (!commands) {
    reply(Result::Error);
    return;
  }
  Result result = Result::Ok;
  for (const HayesCommand& cmd : *commands)
    if (!run_command(cmd, result)) break;
  reply(result);
}

bool ModemBackend::run_command(const HayesCommand& cmd, Result& result) {
  const int n = cmd.number.value_or(0);
  auto fail = [&] {
    result = Result::Error;
    return false;
  };
  auto flag = [&](bool& field) {
    if (n > 1) return fail();
    field = n == 1;
    return true;
  };
  const std::string& name = cmd.name;
  if (name == "E") return flag(settings_.echo);
  if (name == "V") return flag(settings_.verbose);
  if (name == "Q") return flag(settings_.quiet);
  if (name == "H") {
    if (n > 1) return fail();
    if (n == 0) hang_up();
    return true;
  }
  if (name == "Z") {
    reset();
    return false;  // what follows Z on the line is not run
  }
  if (name == "&F") {
    settings_.reset(options_.dial_timeout_s);
    return true;
  }
  if (name == "I") {
    info_line(IDENTITY);
    return true;
  }
  if (name == "O") {
    if (!connection_) {
      result = Result::NoCarrier;
      return false;
    }
    reply(Result::Connect);  // before what the remote sent meanwhile
    go_on_line();
    result = Result::None;
    return false;
  }
  if (name == "A") return fail();  // no answering: nobody can call in over this modem
  if (name == "D") {
    dial(cmd.dial, result);
    return false;
  }
  if (name == "S") {
    if (cmd.reg < 0 || cmd.reg >= S_REGISTER_COUNT) return fail();
    if (cmd.op == '=') {
      if (cmd.value > 255) return fail();
      settings_.s[static_cast<std::size_t>(cmd.reg)] = static_cast<std::uint8_t>(cmd.value);
    } else if (cmd.op == '?') {
      char text[4];
      std::snprintf(text, sizeof text, "%03u", static_cast<unsigned>(settings_.s[static_cast<std::size_t>(cmd.reg)]));
      info_line(text);
    }
    return true;
  }
  if (name == "&D") {
    // &D3 (reset on DTR drop) is what &D2 does here; higher values are taken as before,
    // so that init strings written for other modems keep working.
    if (n > 9) return fail();
    settings_.dtr_mode = n < 2 ? n : 2;
    return true;
  }
  // Speaker, result set, DCD options and the like: accepted so that usual init strings
  // work, with nothing to change on a TCP line.
  static const char* const ACCEPTED[] = {"X", "M", "L", "B", "&C", "&K", "&S"};
  for (const char* a : ACCEPTED)
    if (name == a) return n <= 9 ? true : fail();
  return fail();
}

void ModemBackend::dial(const std::string& number, Result& result) {
  if (connection_) {
    result = Result::Error;  // one call at a time
    return;
  }
  if (is_ssh_dial(number)) {
    dial_ssh(number, result);
    return;
  }
  DialLookup lookup = lookup_dial_string(number, options_.phonebook_path);
  if (lookup.status == DialStatus::Malformed) {
    result = Result::Error;
    return;
  }
  if (lookup.status == DialStatus::NotInPhoneBook) {
    // A number nobody answers: what a real modem reports for it.
    result = Result::NoCarrier;
    return;
  }
  dial_raw_ = lookup.target.raw;
  dialer_ = std::make_unique<TcpDialer>(options_.hosts_file);
  dialer_->start(lookup.target);
  mode_ = Mode::Dialing;
  dial_deadline_ = clock_.now_ms() + int64_t{settings_.s[S_CARRIER_WAIT]} * 1000;
  // The result comes when the call is answered, refused or given up.
  result = Result::None;
  service_dial(clock_.now_ms());
}

// The system's ssh client in a pty of its own: it is the call from the moment it runs, so its
// questions (a new host key, a password) reach the user as the remote's text does, and its
// end is the carrier's.
void ModemBackend::dial_ssh(const std::string& number, Result& result) {
  std::optional<SshTarget> target = parse_ssh_dial(number);
  if (!target) {
    result = Result::Error;
    return;
  }
  std::string error;
  auto child = PtyChild::start({ssh_argv(*target), ssh_terminal_type(terminal_type_), 80, 24}, error);
  if (!child) {
    info_line("cannot run " + error);
    result = Result::NoCarrier;
    return;
  }
  connection_ = std::make_unique<ModemConnection>(std::move(child));
  reply(Result::Connect);
  go_on_line();
  result = Result::None;
}

void ModemBackend::send_break() {
  service();
  if (mode_ == Mode::Online) {
    connection_->send_break();
    if (!connection_->flush()) drop_carrier();
  }
}

void ModemBackend::set_terminal_type(std::string_view name) {
  terminal_type_ = std::string(name);
  if (connection_) connection_->set_terminal_type(name);
}

void ModemBackend::set_frame(char parity, int data_bits) {
  spec_.parity = parity;
  spec_.data_bits = data_bits;
  spec_.stop_bits = 1;
  pacer_.set_line(spec_);
}

bool ModemBackend::transmitter_empty() {
  service();
  return !connection_ || connection_->unsent() == 0;
}

void ModemBackend::add_wait(WaitSet& ws) {
  service();
  if (!open_) return;
  const int64_t now = clock_.now_ms();
  if (mode_ == Mode::Dialing) {
    dialer_->add_wait(ws);
    ws.add_deadline(dial_deadline_);
  }
  if (connection_) {
    const ByteQueue& into = mode_ == Mode::Online ? to_program_ : held_;
    if (into.size() < RECEIVE_QUEUE_LIMIT && connection_->unsent() < SEND_QUEUE_LIMIT) {
      ws.read_fds.push_back(connection_->fd());
      if (connection_->exit_fd() >= 0) ws.read_fds.push_back(connection_->exit_fd());
    }
    if (connection_->unsent() > 0) ws.write_fds.push_back(connection_->fd());
  }
  if (auto d = escape_.deadline(); d && mode_ != Mode::Dialing) ws.add_deadline(*d);
  if (deliverable() > 0)
    ws.add_deadline(now);  // bytes are waiting: the program should not sleep
  else if (!to_program_.empty())
    ws.add_deadline(pacer_.next_ms());
}

}  // namespace vox
