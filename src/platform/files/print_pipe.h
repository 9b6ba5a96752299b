#pragma once
// A print command the user configured ("|lp"): run by /bin/sh, fed on its standard input,
// its own output discarded so it cannot scribble over the screen.
#include <string>
#include <string_view>

#include <sys/types.h>

#include "platform/files/fd_io.h"

namespace vox {

class PrintPipe {
 public:
  PrintPipe() = default;
  PrintPipe(const PrintPipe&) = delete;
  PrintPipe& operator=(const PrintPipe&) = delete;
  ~PrintPipe();  // finishes the command, ignoring its result

  // Starts the command; timeout_ms bounds every wait on it below. 0, or the errno that
  // kept it from starting.
  int start(const std::string& command, int timeout_ms);
  bool running() const noexcept { return pid_ > 0; }
  // 0, EPIPE when the command no longer reads, ETIMEDOUT when it has taken nothing for
  // the timeout, or another errno.
  int write(std::string_view bytes);
  // Ends the command's input and waits up to the timeout for it to exit; a command still
  // running then is terminated. True when it exited with status 0.
  bool finish();

 private:
  UniqueFd input_;
  pid_t pid_ = -1;
  int timeout_ms_ = 0;
};

}  // namespace vox
