#include "platform/modem/ssh_line.h"

#include "platform/base/errors.h"

namespace vox {

namespace {
// As the built-in modem's limits: what ssh sent waits at most this far ahead of the program
// (the pty holds ssh back beyond it), and what the program sent that ssh has not taken
// fails the next write once it reaches a megabyte.
constexpr std::size_t RECEIVE_QUEUE_LIMIT = 64 * 1024;
constexpr std::size_t SEND_QUEUE_LIMIT = 1024 * 1024;
constexpr std::size_t READ_CHUNK = 16 * 1024;
}  // namespace

void SshLineBackend::open(const OpenSpec& spec) {
  if (open_) throw DeviceError(ERR_FILE_ALREADY_OPEN, name_ + " is already open");
  std::string error;
  child_ = PtyChild::start({ssh_argv(target_), ssh_terminal_type(told_type_), 80, 24}, error);
  if (!child_) throw DeviceError(ERR_DEVICE_UNAVAILABLE, name_ + ": cannot run " + error);
  spec_ = spec;
  open_ = true;
  dtr_ = true;
  ended_ = reported_ = false;
}

void SshLineBackend::close() {
  child_.reset();  // hangs up and reaps
  rx_.clear();
  tx_.clear();
  open_ = false;
}

void SshLineBackend::end_session() {
  child_.reset();
  tx_.clear();
  ended_ = true;
}

void SshLineBackend::report_end() {
  reported_ = true;
  throw DeviceError(ERR_DEVICE_IO, name_ + ": the session has ended");
}

void SshLineBackend::service() {
  if (!child_) return;
  while (!tx_.empty()) {
    auto n = child_->write_some(tx_.view());
    if (!n) {
      end_session();
      return;
    }
    if (*n == 0) break;
    tx_.consume(*n);
  }
  char buf[READ_CHUNK];
  while (rx_.size() < RECEIVE_QUEUE_LIMIT) {
    const std::size_t room = RECEIVE_QUEUE_LIMIT - rx_.size();
    auto n = child_->read_some(buf, room < sizeof buf ? room : sizeof buf);
    if (!n) {
      end_session();
      return;
    }
    if (*n == 0) break;
    rx_.append(std::string_view(buf, *n));
  }
}

std::size_t SshLineBackend::pending() {
  if (!open_) return 0;
  service();
  // ssh's last words ("Connection to host closed.") are read before the end is reported.
  if (rx_.empty() && ended_ && !reported_) report_end();
  return rx_.size();
}

std::size_t SshLineBackend::fetch(char* buf, std::size_t max) {
  if (!open_) return 0;
  service();
  if (rx_.empty() && ended_ && !reported_) report_end();
  const std::size_t n = rx_.take(buf, max);
  // With fewer than 8 data bits the line cannot carry the high bits.
  if (spec_.data_bits < 8) {
    const auto mask = static_cast<unsigned char>((1u << spec_.data_bits) - 1);
    for (std::size_t i = 0; i < n; ++i) buf[i] = static_cast<char>(buf[i] & mask);
  }
  return n;
}

void SshLineBackend::send(std::string_view bytes) {
  if (!open_) throw DeviceError(ERR_BAD_FILE_NUMBER, name_ + " is not open");
  service();
  if (ended_) throw DeviceError(ERR_DEVICE_IO, name_ + ": the session has ended");
  if (tx_.size() >= SEND_QUEUE_LIMIT) throw DeviceError(ERR_DEVICE_TIMEOUT, name_ + ": ssh is not taking data");
  if (spec_.data_bits < 8) {
    const auto mask = static_cast<unsigned char>((1u << spec_.data_bits) - 1);
    std::string masked(bytes);
    for (char& c : masked) c = static_cast<char>(c & mask);
    tx_.append(masked);
  } else {
    tx_.append(bytes);
  }
  service();
}

void SshLineBackend::set_frame(char parity, int data_bits) {
  spec_.parity = parity;
  spec_.data_bits = data_bits;
  spec_.stop_bits = 1;
}

bool SshLineBackend::transmitter_empty() {
  service();
  return tx_.empty();
}

void SshLineBackend::add_wait(WaitSet& ws) {
  if (!open_) return;
  service();
  if (!rx_.empty() || (ended_ && !reported_)) {
    ws.add_deadline(0);  // something to hand over: the program should not sleep
    return;
  }
  if (!child_) return;
  ws.read_fds.push_back(child_->fd());
  if (child_->exit_fd() >= 0) ws.read_fds.push_back(child_->exit_fd());
  if (!tx_.empty()) ws.write_fds.push_back(child_->fd());
}

std::optional<ControlLines> SshLineBackend::control_lines() {
  if (!open_) return std::nullopt;
  return ControlLines{dtr_, true, false};
}

void SshLineBackend::set_control_lines(const ControlLines& lines) {
  if (!open_ || lines.dtr == dtr_) return;
  dtr_ = lines.dtr;
  // As a modem hangs up on it: the session ends; raising DTR again does not bring it back.
  if (!dtr_ && child_) end_session();
}

}  // namespace vox
