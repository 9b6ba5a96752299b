#pragma once
// The serial line as the program uses it: one line open at a time, addressed by the open
// specification, with the program's own fixed receive buffer in front of the device.
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/waiter.h"
#include "platform/serial/line_backend.h"
#include "platform/serial/open_spec.h"

namespace vox {

// Bytes the program's receive buffer holds; XOFF goes out when fewer than 128 are free.
inline constexpr std::size_t RECEIVE_BUFFER_SIZE = 4096;

// Makes the backend for port 1 or 2 (from --com1/--com2 or the environment). Returns null
// when the port has no device: opening it then fails with 68.
using BackendFactory = std::function<std::unique_ptr<LineBackend>(int port)>;

class SerialLine : public Waitable {
 public:
  explicit SerialLine(BackendFactory factory);
  ~SerialLine() override;

  // Parses spec (64 when malformed), closes nothing: the caller closes first.
  void open(std::string_view spec);
  void close();
  bool is_open() const;
  const OpenSpec& spec() const { return spec_; }

  std::size_t bytes_waiting();
  std::size_t free_space();
  std::string read(std::size_t n);
  void write(std::string_view bytes);
  // The text, then CR, then LF too with the LF option.
  void write_line(std::string_view text);
  // These address the registers of control_port; when that is not the open port they do
  // nothing (transmitter_empty then answers true).
  void send_break(int control_port);
  void set_frame(int control_port, char parity, int data_bits);
  bool transmitter_empty(int control_port);

  void add_wait(WaitSet& ws) override;
  LineBackend* backend() { return backend_.get(); }

 private:
  void fill();

  BackendFactory factory_;
  std::unique_ptr<LineBackend> backend_;
  OpenSpec spec_;
  std::array<char, RECEIVE_BUFFER_SIZE> buf_{};
  std::size_t head_ = 0, count_ = 0;  // ring buffer
};

}  // namespace vox
