#pragma once
// Places a call: looks up the host and opens a TCP connection to it without blocking,
// trying each address in turn. Timing out is the modem's business (its S7 register).
#include <string>

#include "platform/base/waiter.h"
#include "platform/modem/dial_target.h"
#include "platform/modem/host_lookup.h"

namespace vox {

class TcpDialer {
 public:
  enum class Outcome { Pending, Connected, Refused, Failed };

  TcpDialer() = default;
  explicit TcpDialer(std::string hosts_file) : lookup_(std::move(hosts_file)) {}
  ~TcpDialer() { cancel(); }
  TcpDialer(const TcpDialer&) = delete;
  TcpDialer& operator=(const TcpDialer&) = delete;

  void start(const DialTarget& target);
  // Makes what progress it can without blocking.
  Outcome service();
  void add_wait(WaitSet& ws) const;
  // After Connected: the connected socket, now the caller's to close.
  int release_socket();
  void cancel();

 private:
  void try_next_address();
  void failed_attempt(int err);

  HostLookup lookup_;
  Outcome outcome_ = Outcome::Failed;
  std::size_t next_ = 0;
  int fd_ = -1;
  bool refused_ = false;
};

}  // namespace vox
