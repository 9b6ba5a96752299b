#include "platform/serial/serial_line.h"

#include <algorithm>

namespace vox {

SerialLine::SerialLine(BackendFactory factory) : factory_(std::move(factory)) {}

SerialLine::~SerialLine() { close(); }

void SerialLine::set_terminal_type(std::string_view name) {
  terminal_type_ = name;
  for (auto& made : made_)
    if (made) made->set_terminal_type(name);
}

void SerialLine::open(std::string_view text) {
  if (backend_) throw DeviceError(ERR_FILE_ALREADY_OPEN, "the serial line is already open");
  OpenSpec spec = parse_open_spec(text);
  std::unique_ptr<LineBackend>& made = made_[spec.port - 1];
  if (!made && factory_) {
    made = factory_(spec.port);
    if (made && !terminal_type_.empty()) made->set_terminal_type(terminal_type_);
  }
  if (!made) {
    throw DeviceError(ERR_DEVICE_UNAVAILABLE, "COM" + std::to_string(spec.port) + ": has no device");
  }
  made->open(spec);
  backend_ = made.get();
  spec_ = spec;
  head_ = count_ = 0;
  held_.reset();
}

void SerialLine::close() {
  watch_.reset();
  if (!backend_) return;
  backend_->close();
  backend_ = nullptr;
  head_ = count_ = 0;
  held_.reset();
}

bool SerialLine::is_open() const { return backend_ != nullptr; }

LineBackend& SerialLine::require_open() {
  if (!backend_) throw DeviceError(ERR_BAD_FILE_NUMBER, "the serial line is not open");
  return *backend_;
}

bool SerialLine::fill() {
  if (held_) return false;
  try {
    // A fetch that comes back short has everything the device had; go round again only when
    // the end of the ring cut one short.
    while (count_ < RECEIVE_BUFFER_SIZE) {
      std::size_t tail = (head_ + count_) % RECEIVE_BUFFER_SIZE;
      std::size_t room = std::min(RECEIVE_BUFFER_SIZE - count_, RECEIVE_BUFFER_SIZE - tail);
      std::size_t got = backend_->fetch(buf_.get() + tail, room);
      if (got > 0 && tap_) tap_(std::string_view(buf_.get() + tail, got));
      count_ += got;
      received_ += got;
      if (got < room) return true;
    }
  } catch (const DeviceError& e) {
    held_ = e;
  }
  return false;
}

void SerialLine::raise_held_if_drained() {
  if (!held_ || count_ > 0) return;
  DeviceError e = *held_;
  held_.reset();
  throw e;
}

std::size_t SerialLine::count_all() {
  // The fetch just now came back short, so the device had nothing more: asking it to count
  // as well would only cost a second call for the same answer.
  const bool device_empty = fill();
  if (held_ || device_empty) return count_;
  try {
    return count_ + backend_->pending();
  } catch (const DeviceError& e) {
    held_ = e;
    return count_;
  }
}

std::size_t SerialLine::bytes_waiting() {
  require_open();
  const std::size_t n = count_all();
  raise_held_if_drained();
  return n;
}

SerialLine::Intake SerialLine::take_in() {
  Intake in;
  if (!backend_) return in;
  const std::size_t before = count_;
  const std::size_t used = count_all();
  in.taken = count_ - before;
  in.free = used >= RECEIVE_BUFFER_SIZE ? 0 : RECEIVE_BUFFER_SIZE - used;
  return in;
}

std::size_t SerialLine::free_space() {
  std::size_t used = bytes_waiting();
  return used >= RECEIVE_BUFFER_SIZE ? 0 : RECEIVE_BUFFER_SIZE - used;
}

std::string SerialLine::read(std::size_t n) {
  require_open();
  // What the buffer already holds is read without asking the device again (a reader that
  // counted first reads exactly what it counted).
  if (count_ < n) fill();
  raise_held_if_drained();
  std::string out;
  // The device may hold more than the buffer: keep refilling until n or nothing is left.
  while (out.size() < n && count_ > 0) {
    std::size_t chunk = std::min({n - out.size(), count_, RECEIVE_BUFFER_SIZE - head_});
    out.append(buf_.get() + head_, chunk);
    head_ = (head_ + chunk) % RECEIVE_BUFFER_SIZE;
    count_ -= chunk;
    if (count_ == 0 && out.size() < n) fill();
  }
  return out;
}

void SerialLine::unread(std::string_view bytes) {
  require_open();
  for (std::size_t i = bytes.size(); i > 0 && count_ < RECEIVE_BUFFER_SIZE; --i) {
    head_ = (head_ + RECEIVE_BUFFER_SIZE - 1) % RECEIVE_BUFFER_SIZE;
    buf_[head_] = bytes[i - 1];
    ++count_;
  }
}

void SerialLine::write(std::string_view bytes) {
  LineBackend& b = require_open();
  b.send(bytes);
  // A port with nothing behind it (--auto before a device appears) takes bytes to nowhere.
  if (!b.vanished()) sent_ += bytes.size();
}

void SerialLine::write_line(std::string_view text) {
  LineBackend& b = require_open();
  std::string line(text);
  line += '\r';
  if (spec_.lf_after_cr) line += '\n';
  b.send(line);
  if (!b.vanished()) sent_ += line.size();
}

void SerialLine::send_break(int control_port) {
  LineBackend& b = require_open();
  if (control_port == spec_.port) b.send_break();
}

void SerialLine::set_frame(int control_port, char parity, int data_bits) {
  LineBackend& b = require_open();
  if (control_port == spec_.port) b.set_frame(parity, data_bits);
}

std::optional<ControlLines> SerialLine::control_lines() { return require_open().control_lines(); }

void SerialLine::set_control_lines(const ControlLines& lines) { require_open().set_control_lines(lines); }

bool SerialLine::transmitter_empty(int control_port) {
  LineBackend& b = require_open();
  return control_port != spec_.port || b.transmitter_empty();
}

bool SerialLine::watch_for_return(Clock& clock) {
  if (!backend_ || !backend_->vanished()) return false;
  LineBackend* b = backend_;
  close();
  watch_ = b->watch_for_return(clock);
  if (!watch_) {
    // Nothing to wait on: open it again as far as the device allows (it stays quiet), so the
    // program is never left reading a closed line.
    try {
      b->open(spec_);
      backend_ = b;
    } catch (const DeviceError&) {
    }
    return false;
  }
  watched_ = b;
  watched_device_ = b->device_name();
  return true;
}

bool SerialLine::try_return() {
  if (!watch_ || !watch_->came_back()) return false;
  try {
    watched_->open(spec_);
  } catch (const DeviceError& e) {
    return_failure_ = e.detail();
    return false;
  }
  return_failure_.clear();
  backend_ = watched_;
  head_ = count_ = 0;
  held_.reset();
  watch_.reset();
  return true;
}

void SerialLine::add_wait(WaitSet& ws) {
  if (intake_wait_) {
    if (backend_ && !held_ && count_ < RECEIVE_BUFFER_SIZE) backend_->add_wait(ws);
    return;
  }
  if (watch_) watch_->add_wait(ws);
  if (!backend_) return;
  // A past deadline: what is already buffered must not wait for the device to stir.
  if (count_ > 0 || held_) ws.add_deadline(0);
  backend_->add_wait(ws);
}

}  // namespace vox
