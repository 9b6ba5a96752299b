#pragma once
// What a dialled number means: a host name or address with an optional port, a raw TCP
// connection when it starts with "raw:", or a telephone-style number looked up in the
// phone book file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vox {

inline constexpr std::uint16_t TELNET_PORT = 23;
inline constexpr std::string_view RAW_PREFIX = "raw:";

struct DialTarget {
  std::string host;
  std::uint16_t port = TELNET_PORT;
  bool raw = false;  // no telnet processing: the bytes of the connection are the data
  bool operator==(const DialTarget&) const = default;
};

enum class DialStatus { Ok, Malformed, NotInPhoneBook };

struct DialLookup {
  DialStatus status = DialStatus::Malformed;
  DialTarget target;
};

// "host", "host:port", "[v6 address]:port" or a bare IPv6 address; an optional "raw:" in
// front (either case). Returns nothing for an empty host or a port outside 1 to 65535.
std::optional<DialTarget> parse_host_port(std::string_view text);

// A port number of 1 to 65535 in decimal digits; nothing for anything else.
std::optional<std::uint16_t> parse_port(std::string_view s);

// The dial string as typed after ATD and its T or P. Blanks are ignored; when what is left
// is digits once dashes, parentheses and commas are dropped, the phone book (if any)
// gives the host. A phone book that is missing or unreadable has no entries.
DialLookup lookup_dial_string(std::string_view number, const std::string& phonebook_path);

// The host:port text that the phone book gives for the digits of number, if any. Lines are
// "number = host:port"; blank lines and lines starting with # or ; are skipped, and so are
// lines without "=".
std::optional<std::string> phone_book_entry(const std::string& path, std::string_view digits);

}  // namespace vox
