#pragma once
// COM1 as whatever serial device appears next (--auto): a USB adapter plugged in, a board
// that enumerates. Devices there when the program starts are left alone; so is everything
// but the names a USB serial device gets: DEV/ttyUSB*, DEV/ttyACM* and any name in
// DEV/serial/by-id (the links udev makes for each). /dev/ttyS* are there from boot and ptys
// come and go with every terminal window: neither ever counts.
//
// Until a device is there the port is open but has nothing behind it, which the program
// meets as a vanished device: the line's watch is then an ArrivalWatch, and the next device
// that appears is opened with the line's parameters. When that device goes, the wait starts
// again for the next one, which may have another name (ttyUSB1 after ttyUSB0).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/serial/line_backend.h"
#include "platform/serial/tty_backend.h"

namespace vox {

// How long a new name must be there before it is opened: udev makes the by-id link and sets
// the node's group and mode just after the kernel makes the node.
inline constexpr int64_t ARRIVAL_SETTLE_MS = 300;

// What the watch and the backend share: the names already seen, each with what identifies
// that very node or link (made again, a name is new), and the names that arrived.
struct ArrivalState {
  std::string dev_dir;
  std::map<std::string, std::string> known;   // path -> identity
  std::map<std::string, int64_t> first_seen;  // new names not settled yet, with when
  std::vector<std::string> arrived;           // settled new names, in sorted order
  // Names that did not open, each with its identity: tried again only after a change in the
  // directories (udev setting the mode), not at every look.
  std::map<std::string, std::string> refused;
};

// The candidate names under dev_dir now, each with what identifies it, sorted (so the
// by-id links, which name the adapter, come before the nodes).
std::map<std::string, std::string> serial_arrival_names(const std::string& dev_dir);

// Waits for a name that was not there before: inotify on DEV and DEV/serial/by-id (and
// DEV/serial, for by-id made with the first adapter), a look at every wake-up and, for what
// inotify cannot see, a timer. Never spins.
class ArrivalWatch final : public LineWatch {
 public:
  ArrivalWatch(std::shared_ptr<ArrivalState> state, Clock& clock, int64_t retry_ms = 1000);
  ~ArrivalWatch() override;
  ArrivalWatch(const ArrivalWatch&) = delete;
  ArrivalWatch& operator=(const ArrivalWatch&) = delete;
  void add_wait(WaitSet& ws) override;
  // True when a new name has settled and leads to a character device this process may read
  // and write; the names are then in the state's arrived list.
  bool came_back() override;

 private:
  void watch_directories();
  std::shared_ptr<ArrivalState> state_;
  Clock& clock_;
  int64_t retry_ms_;
  int fd_ = -1;
  int64_t next_look_ms_;
};

class AutoTtyBackend final : public LineBackend {
 public:
  AutoTtyBackend(std::string dev_dir, TtyLineOptions options,
                 std::vector<std::string> lock_dirs = default_lock_dirs());
  // The device it has, opened again; with none yet: open with nothing behind it (vanished);
  // after an arrival: the first arrived name that opens (what the last one threw when none
  // does).
  void open(const OpenSpec& spec) override;
  void close() override;
  bool is_open() const override { return device_ ? device_->is_open() : waiting_; }
  std::size_t pending() override { return device_ ? device_->pending() : 0; }
  std::size_t fetch(char* buf, std::size_t max) override { return device_ ? device_->fetch(buf, max) : 0; }
  // With nothing behind the port (start-up's modem init) the bytes go nowhere.
  void send(std::string_view bytes) override {
    if (device_) device_->send(bytes);
  }
  void send_break() override {
    if (device_) device_->send_break();
  }
  void set_frame(char parity, int data_bits) override {
    if (device_) device_->set_frame(parity, data_bits);
  }
  bool transmitter_empty() override { return !device_ || device_->transmitter_empty(); }
  std::optional<ControlLines> control_lines() override { return device_ ? device_->control_lines() : std::nullopt; }
  void set_control_lines(const ControlLines& lines) override {
    if (device_) device_->set_control_lines(lines);
  }
  void add_wait(WaitSet& ws) override {
    if (device_) device_->add_wait(ws);
  }
  bool vanished() const override { return device_ ? device_->vanished() : waiting_; }
  // The device open now, or the last one.
  std::string device_name() const override { return device_ ? device_->path() : last_name_; }
  std::unique_ptr<LineWatch> watch_for_return(Clock& clock) override;
  const std::string& dev_dir() const { return state_->dev_dir; }

 private:
  std::shared_ptr<ArrivalState> state_;
  TtyLineOptions options_;
  std::vector<std::string> lock_dirs_;
  std::unique_ptr<TtyBackend> device_;
  bool waiting_ = false;
  std::string last_name_;
};

}  // namespace vox
