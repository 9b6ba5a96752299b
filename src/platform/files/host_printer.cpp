/*
 * Turns program text into printer output and sends it to one of three sinks: a DOS file, a host
 * file or a shell command. Opening normalises the device name to a key, finds its target and
 * records the sink in kind_. Writing adds line feeds and width breaks, then passes the result to
 * emit, which switches on kind_. column_ carries the print position from one write to the next.
 * Targets and widths are stored under the same normalised key, so either spelling of a device
 * finds its settings.
 */
#include "platform/files/host_printer.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>

#include "platform/base/errors.h"

namespace vox {
namespace {

constexpr char CR = 13;
constexpr char LF = 10;

// "lpt1:" and "LPT1" both become "LPT1:"; other names are only upper-cased.
std::string device_key(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // Just LPT plus one digit from 1 to 9 gains the colon: "lpt2" becomes "LPT2:", while "lpt10"
  // becomes "LPT10" and is later treated as a file name unless configured.
  if (key.size() == 4 && key.compare(0, 3, "LPT") == 0 && key[3] >= '1' && key[3] <= '9') {
    key += ':';
  }
  return key;
}

bool is_builtin_lpt(const std::string& key) {
  return key == "LPT1:" || key == "LPT2:" || key == "LPT3:";
}

}  // namespace

HostPrinter::HostPrinter(DosFiles& files, std::map<std::string, std::string> targets,
                         int timeout_ms)
    : files_(files), timeout_ms_(timeout_ms) {
  for (auto& [name, target] : targets) targets_[device_key(name)] = target;
}

HostPrinter::~HostPrinter() {
  try {
    close();
  } catch (const DeviceError&) {
    // Nobody is left to tell.
  }
}

void HostPrinter::open(std::string_view device) {
  try {
    close();
  } catch (const DeviceError&) {
    // The previous job's failure belongs to the previous job.
  }
  const std::string key = device_key(device);
  std::string target;
  if (auto it = targets_.find(key); it != targets_.end()) {
    target = it->second;
  } else if (is_builtin_lpt(key)) {
    // key[3] is the digit, so "LPT2:" prints to "lpt2.prn".
    target = "lpt" + std::string(1, key[3]) + ".prn";
  } else {
    // The name goes on as the caller gave it, not as the key. kind_ is set after the open
    // succeeds, so a throw here leaves the printer closed.
    dos_file_.open(files_, device, ErrnoContext::Printer);
    kind_ = Kind::DOS_FILE;
    device_ = key;
    column_ = 0;
    return;
  }

  if (!target.empty() && target[0] == '|') {
    if (int err = command_.start(target.substr(1), timeout_ms_)) {
      throw DeviceError(ERR_DEVICE_UNAVAILABLE,
                        key + " cannot start " + target.substr(1) + ": " + std::strerror(err));
    }
    kind_ = Kind::COMMAND;
  } else {
    // Non-blocking, so a printer device that stops taking data times out instead of
    // hanging the program.
    UniqueFd fd(::open(target.c_str(),
                       O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
    if (!fd) {
      throw DeviceError(ERR_DEVICE_UNAVAILABLE, key + " cannot open " + target + ": " +
                                                    std::strerror(errno));
    }
    host_file_ = std::move(fd);
    kind_ = Kind::HOST_FILE;
  }
  device_ = key;
  column_ = 0;
}

void HostPrinter::set_width(std::string_view device, int n) {
  if (n < 0 || n > 255) {
    throw DeviceError(ERR_ILLEGAL_FUNCTION, "printer width " + std::to_string(n));
  }
  // 255 is stored as 0, the value write takes as no limit.
  widths_[device_key(device)] = (n == 255) ? 0 : n;
}

int HostPrinter::width_of_open_device() const {
  auto it = widths_.find(device_);
  return it == widths_.end() ? 0 : it->second;
}

void HostPrinter::write(std::string_view text) {
  if (kind_ == Kind::NONE) throw DeviceError(ERR_BAD_FILE_NUMBER, "printer is not open");
  // Looked up on every write, so a width set while the device is open applies from the next write.
  const int width = width_of_open_device();
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 2);
  for (char c : text) {
    if (c == CR || c == LF) {
      out += c;
      if (c == CR) out += LF;
      column_ = 0;
      continue;
    }
    // The line end goes in before the character that would overrun the line, so a line of
    // exactly the width followed by its own CR does not print an extra blank line.
    if (width > 0 && column_ >= width) {
      // With width 3, "abcd" goes out as "abc", CR, LF, "d" and leaves column_ at 1.
      out += CR;
      out += LF;
      column_ = 0;
    }
    out += c;
    ++column_;
  }
  emit(out);
}

void HostPrinter::emit(std::string_view bytes) {
  switch (kind_) {
    case Kind::DOS_FILE:
      dos_file_.write(bytes);
      return;
    case Kind::HOST_FILE:
      if (int err = write_all(host_file_.get(), bytes, timeout_ms_)) {
        throw_errno(err, ErrnoContext::Printer, device_);
      }
      return;
    case Kind::COMMAND:
      if (int err = command_.write(bytes)) {
        throw_errno(err, ErrnoContext::Printer, device_ + " print command");
      }
      return;
    case Kind::NONE:
      return;
  }
}

void HostPrinter::close() {
  // The state is cleared before the sink is closed, so a failure thrown below still leaves the
  // printer closed and a second close returns at once. device_ is kept for the error messages.
  const Kind kind = kind_;
  kind_ = Kind::NONE;
  column_ = 0;
  switch (kind) {
    case Kind::DOS_FILE:
      dos_file_.close();
      return;
    case Kind::HOST_FILE:
      if (int err = host_file_.close_checked()) throw_errno(err, ErrnoContext::Printer, device_);
      return;
    case Kind::COMMAND:
      if (!command_.finish()) {
        throw DeviceError(ERR_DEVICE_FAULT, device_ + ": print command failed");
      }
      return;
    case Kind::NONE:
      return;
  }
}

}  // namespace vox
