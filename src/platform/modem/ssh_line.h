#pragma once
// A line that is an ssh session: "--com1=ssh://user@host" or "voxline ssh://user@host". Opening
// it runs the system's ssh client in a pty of its own (the user's keys, agent, known hosts
// and ~/.ssh/config apply; its questions show as received text); closing it, or dropping
// DTR, ends the session. ssh ending is the line lost, reported once as a line error: the
// session is over and is not started again by itself (the next open starts a new one).
#include <memory>
#include <optional>
#include <string>

#include "platform/modem/byte_queue.h"
#include "platform/modem/pty_child.h"
#include "platform/modem/ssh_target.h"
#include "platform/serial/line_backend.h"

namespace vox {

class SshLineBackend final : public LineBackend {
 public:
  SshLineBackend(std::string name, SshTarget target) : name_(std::move(name)), target_(std::move(target)) {}

  // Throws 68 when ssh cannot be run.
  void open(const OpenSpec& spec) override;
  void close() override;
  bool is_open() const override { return open_; }
  std::size_t pending() override;
  std::size_t fetch(char* buf, std::size_t max) override;
  void send(std::string_view bytes) override;
  void send_break() override {}  // ssh has no way to carry one without its escapes
  void set_frame(char parity, int data_bits) override;
  bool transmitter_empty() override;
  void add_wait(WaitSet& ws) override;
  std::optional<ControlLines> control_lines() override;
  void set_control_lines(const ControlLines& lines) override;
  void set_terminal_type(std::string_view name) override { told_type_ = std::string(name); }
  std::string device_name() const override { return name_; }

  // For tests: the ssh of the open session, or null.
  PtyChild* child() { return child_.get(); }

 private:
  void service();
  void end_session();
  [[noreturn]] void report_end();

  std::string name_;
  SshTarget target_;
  std::string told_type_ = "DUMB";
  OpenSpec spec_;
  bool open_ = false;
  bool dtr_ = true;
  bool ended_ = false;     // ssh is gone (or was hung up) while the line is open
  bool reported_ = false;  // and the line error that says so has been raised
  std::unique_ptr<PtyChild> child_;
  ByteQueue rx_, tx_;
};

}  // namespace vox
