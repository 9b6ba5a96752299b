#pragma once
// A host reached through the system's own ssh client: "ssh:USER@HOST[:PORT]" dialled at the
// built-in modem, "ssh://USER@HOST[:PORT]" named as a line. The text may come from a
// dialing directory entry or a phone book, so it is held to user and host names that ssh
// can only take as a destination, never as one of its options.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vox {

inline constexpr std::string_view SSH_DIAL_PREFIX = "ssh:";
inline constexpr std::string_view SSH_URL_PREFIX = "ssh://";

struct SshTarget {
  std::string user;        // empty: ssh's own choice (~/.ssh/config, the login name)
  std::string host;        // a name, an address, or a Host alias of ~/.ssh/config
  std::uint16_t port = 0;  // 0: ssh's own choice
  bool operator==(const SshTarget&) const = default;
};

// Whether text is meant for ssh at all: starts with "ssh:" (either case). A text that does
// is an ssh target or a mistake, never a telnet host.
bool is_ssh_dial(std::string_view text);
bool is_ssh_url(std::string_view text);

// "[USER@]HOST[:PORT]", HOST a name or a bracketed IPv6 address. USER: letters, digits,
// '.', '_', '-' (at most 64), not starting with '-'. HOST: letters, digits, '.', '_', '-'
// (at most 253), not starting with '-' or '.'; in brackets hex digits, ':' and '.'. PORT 1 to
// 65535. Nothing else: no blanks, no second '@', nothing after the port.
std::optional<SshTarget> parse_ssh_destination(std::string_view text);
// The dial string after ATD, blanks around it ignored: "ssh:" and a destination.
std::optional<SshTarget> parse_ssh_dial(std::string_view text);
// A line name: "ssh://" and a destination.
std::optional<SshTarget> parse_ssh_url(std::string_view text);

// ssh's argument vector, the program first: no shell ever sees it. "-e none" so that a '~'
// in the data is data; the destination after "--".
std::vector<std::string> ssh_argv(const SshTarget& target);

// TERM for ssh from the terminal type the program tells its lines ("ANSI" while the ANSI
// emulation is on, "DUMB" in the teletype): xterm, which every host knows, or dumb.
std::string ssh_terminal_type(std::string_view told);

// The target as the user would write it again, for messages: "user@host:port".
std::string ssh_display_name(const SshTarget& target);

}  // namespace vox
