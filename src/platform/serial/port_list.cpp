#include "platform/serial/port_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/serial/uucp_lock.h"

namespace vox {

namespace fs = std::filesystem;

namespace {

// The first line of a small attribute file (without the stream library, which would
// bring its locale machinery into every start of the program).
std::string first_line(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "";
  char buf[64];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  std::string line(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  return line.substr(0, line.find('\n'));
}

// The driver of the hardware behind a tty. Newer kernels put a generic port device of
// their own between the tty and the chip's device; the chip's driver is the one to name.
std::string driver_of(const fs::path& class_entry) {
  std::error_code ec;
  fs::path dev = fs::canonical(class_entry / "device", ec);
  for (int up = 0; !ec && up < 4 && !dev.empty(); ++up, dev = dev.parent_path()) {
    const fs::path link = fs::read_symlink(dev / "driver", ec);
    if (ec) {
      ec.clear();
      continue;
    }
    const std::string name = link.filename().string();
    if (name != "port" && name != "ctrl") return name;
  }
  return "";
}

// Every symlink in dir (one level) that leads to target.
void names_leading_to(const fs::path& dir, const fs::path& target, std::vector<std::string>& out) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ec2;
    if (!it->is_symlink(ec2)) continue;
    if (fs::canonical(it->path(), ec2) == target && !ec2) out.push_back(it->path().string());
  }
}

}  // namespace

std::vector<SerialPort> list_serial_ports(const PortRoots& roots) {
  std::vector<SerialPort> ports;
  const fs::path by_class = fs::path(roots.sys) / "class" / "tty";
  const fs::path dev = roots.dev;
  std::error_code ec;
  for (fs::directory_iterator it(by_class, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path entry = it->path();
    std::error_code ec2;
    // Virtual terminals, the console and pseudo-terminals have no device behind them.
    if (!fs::exists(entry / "device", ec2)) continue;
    // An on-board UART's number is reserved whether or not a chip answered there.
    if (fs::exists(entry / "type", ec2) && first_line(entry / "type") == "0") continue;
    const std::string name = entry.filename().string();
    const fs::path node = dev / name;
    if (!fs::exists(node, ec2)) continue;
    SerialPort p;
    p.path = node.string();
    p.driver = driver_of(entry);
    const fs::path target = fs::canonical(node, ec2);
    if (!ec2) {
      names_leading_to(dev / "serial" / "by-id", target, p.names);
      names_leading_to(dev / "serial" / "by-path", target, p.names);
      std::sort(p.names.begin(), p.names.end());
    }
    p.held_by = lock_holder(roots.lock_dirs.empty() ? default_lock_dirs() : roots.lock_dirs, p.path);
    ports.push_back(std::move(p));
  }
  std::sort(ports.begin(), ports.end(), [](const SerialPort& a, const SerialPort& b) { return a.path < b.path; });
  return ports;
}

std::string format_port_list(const std::vector<SerialPort>& ports) {
  if (ports.empty()) return "No serial ports found.\n";
  std::size_t width = 0;
  for (const SerialPort& p : ports) width = std::max(width, p.path.size());
  std::string out;
  for (const SerialPort& p : ports) {
    std::string line = p.path;
    line.resize(width + 2, ' ');
    line += p.driver.empty() ? "-" : p.driver;
    if (p.held_by) line += "  in use by process " + std::to_string(*p.held_by);
    out += line + "\n";
    for (const std::string& n : p.names) out += "    " + n + "\n";
  }
  return out;
}

}  // namespace vox
