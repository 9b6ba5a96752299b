#pragma once
// Finds the addresses of a dialled host without ever holding up the program. Numeric
// addresses and names in the hosts file are answered at once. Any other name is looked up
// by a short-lived child process that writes the answer to a pipe: the program keeps
// polling, a slow or absent name server costs it nothing, and an aborted dial simply ends
// the child. (The resolver of the C library blocks, and its asynchronous form needs
// threads and signals.)
#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vox {

struct SocketAddress {
  sockaddr_storage addr{};
  socklen_t len = 0;
};

class HostLookup {
 public:
  enum class State { Idle, Running, Done, Failed };

  explicit HostLookup(std::string hosts_file = "/etc/hosts") : hosts_file_(std::move(hosts_file)) {}
  ~HostLookup() { cancel(); }
  HostLookup(const HostLookup&) = delete;
  HostLookup& operator=(const HostLookup&) = delete;

  // Starts a lookup of host; every address found carries port.
  void start(const std::string& host, std::uint16_t port);
  // Takes in the child's answer once it is there; never blocks.
  State service();
  State state() const { return state_; }
  // While Running: becomes readable when the child has answered.
  int fd() const { return pipe_fd_; }
  const std::vector<SocketAddress>& addresses() const { return addresses_; }
  // Ends a lookup in progress (the child is killed and reaped).
  void cancel();

 private:
  void start_child(const std::string& host);
  void finish_child(bool killed);

  std::string hosts_file_;
  State state_ = State::Idle;
  std::uint16_t port_ = 0;
  std::vector<SocketAddress> addresses_;
  pid_t child_ = -1;
  int pipe_fd_ = -1;
  std::string answer_;
};

// The address in text if it is a numeric IPv4 or IPv6 address.
bool parse_numeric_address(const std::string& text, std::uint16_t port, SocketAddress& out);
// The addresses that a hosts-format file gives for name (without regard to case), in the
// order of the file.
std::vector<SocketAddress> hosts_file_addresses(const std::string& path, const std::string& name,
                                                std::uint16_t port);

}  // namespace vox
