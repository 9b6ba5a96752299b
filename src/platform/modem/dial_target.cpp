#include "platform/modem/dial_target.h"

#include <cctype>

#include "platform/modem/text_lines.h"

namespace vox {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The prefix itself must be lower case, since only s is folded.
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// The digits of a telephone-style number, or empty when it has anything else in it.
std::string phone_digits(std::string_view s) {
  std::string digits;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      digits.push_back(c);
    } else if (c != '-' && c != '(' && c != ')' && c != ',' && c != ' ' && c != '\t') {
      return {};
    }
  }
  return digits;
}

// Phone books are small hand-written files; anything larger is not one.
constexpr std::size_t PHONE_BOOK_MAX_LINES = 10000;

}  // namespace

std::optional<std::uint16_t> parse_port(std::string_view s) {
  // Five digits at most keep value below 100000, so it cannot overflow; "00023" is still port 23,
  // while "000023" is refused for its length.
  if (s.empty() || s.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + unsigned(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::optional<DialTarget> parse_host_port(std::string_view text) {
  DialTarget t;
  text = trim(text);
  if (starts_with_nocase(text, RAW_PREFIX)) {
    t.raw = true;
    text = trim(text.substr(RAW_PREFIX.size()));
  }
  std::string_view host = text;
  if (!text.empty() && text.front() == '[') {
    auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // For "[::1]:2323", close is 4, so host is "::1" and rest is ":2323"; an empty rest keeps the
    // default port.
    host = text.substr(1, close - 1);
    auto rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      auto port = parse_port(rest.substr(1));
      if (!port) return std::nullopt;
      t.port = *port;
    }
  } else if (auto colon = text.find(':'); colon != std::string_view::npos &&
                                          text.find(':', colon + 1) == std::string_view::npos) {
    // One colon separates the port; more than one is a bare IPv6 address.
    host = text.substr(0, colon);
    auto port = parse_port(text.substr(colon + 1));
    if (!port) return std::nullopt;
    t.port = *port;
  }
  // A host needs at least a letter or digit; "- --- ----" is an empty directory entry.
  bool named = false;
  for (char c : host) named = named || std::isalnum(static_cast<unsigned char>(c));
  if (!named) return std::nullopt;
  for (char c : host)
    if (std::isspace(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) < 32 ||
        static_cast<unsigned char>(c) > 126)
      return std::nullopt;
  t.host = std::string(host);
  return t;
}

DialLookup lookup_dial_string(std::string_view number, const std::string& phonebook_path) {
  std::string compact;
  for (char c : number)
    if (c != ' ' && c != '\t') compact.push_back(c);
  std::string_view rest = compact;
  bool raw = false;
  if (starts_with_nocase(rest, RAW_PREFIX)) {
    raw = true;
    rest.remove_prefix(RAW_PREFIX.size());
  }
  DialLookup out;
  std::string digits = phone_digits(rest);
  std::optional<DialTarget> target;
  if (!digits.empty()) {
    std::optional<std::string> entry;
    if (!phonebook_path.empty()) entry = phone_book_entry(phonebook_path, digits);
    if (!entry) {
      out.status = DialStatus::NotInPhoneBook;
      return out;
    }
    target = parse_host_port(*entry);
  } else {
    target = parse_host_port(rest);
  }
  if (!target) return out;  // Malformed
  // Either the typed prefix or one in the phone book entry makes the connection raw.
  target->raw = target->raw || raw;
  out.status = DialStatus::Ok;
  out.target = *target;
  return out;
}

std::optional<std::string> phone_book_entry(const std::string& path, std::string_view digits) {
  std::optional<std::string> found;
  read_text_lines(path, PHONE_BOOK_MAX_LINES, [&](std::string_view line) {
    std::string_view l = trim(line);
    if (l.empty() || l.front() == '#' || l.front() == ';') return true;
    auto eq = l.find('=');
    if (eq == std::string_view::npos) return true;
    std::string key = phone_digits(trim(l.substr(0, eq)));
    // Without the empty check, empty digits would match a line whose key is not a number.
    if (key.empty() || key != digits) return true;
    found = std::string(trim(l.substr(eq + 1)));
    // The callback answers true for a line it passes over and false once it has its match.
    return false;
  });
  return found;
}

}  // namespace vox
