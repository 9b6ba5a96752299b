#pragma once
// A descriptor that becomes readable when the host terminal changes size. The terminal
// library learns of a resize from SIGWINCH, but a signal that lands between painting and
// poll(2) would go unnoticed until the next key; a self-pipe makes the resize something
// poll can wait for. The library's own handler still runs first.
namespace vox {

class ResizeNotice {
 public:
  ResizeNotice() = default;
  ~ResizeNotice() { uninstall(); }
  ResizeNotice(const ResizeNotice&) = delete;
  ResizeNotice& operator=(const ResizeNotice&) = delete;

  // Chains onto the SIGWINCH handler in place. One instance at a time per process.
  bool install();
  void uninstall();
  int fd() const { return read_fd_; }
  // Empties the pipe; true if a resize was signalled since the last call.
  bool take();

 private:
  int read_fd_ = -1;
  bool installed_ = false;
};

}  // namespace vox
