/*
 * Turns user-supplied text into a checked ssh destination, and that destination into the argument
 * vector, terminal type and display name for a session. The dial and URL parsers only strip their
 * prefix; both hand the rest to one destination parser, which returns nothing at the first part
 * that breaks the rules. No state is kept between calls.
 */
#include "platform/modem/ssh_target.h"

#include <cctype>

#include "platform/modem/dial_target.h"

namespace vox {

namespace {

constexpr std::size_t MAX_USER = 64;
constexpr std::size_t MAX_HOST = 253;

// Only s is lowercased, so prefix has to be given in lower case or it can never match.
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

// An empty name fails too, so "@host" is refused rather than read as having no user.
bool valid_name(std::string_view s, std::size_t max) {
  if (s.empty() || s.size() > max || s.front() == '-' || s.front() == '.') return false;
  for (char c : s)
    if (!name_char(c)) return false;
  return true;
}

bool valid_v6(std::string_view s) {
  if (s.size() < 2 || s.size() > 45) return false;
  bool colon = false;
  for (char c : s) {
    if (c == ':') colon = true;
    else if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '.') return false;
  }
  return colon;
}

}  // namespace

bool is_ssh_dial(std::string_view text) { return starts_with_nocase(trim(text), SSH_DIAL_PREFIX); }
bool is_ssh_url(std::string_view text) { return starts_with_nocase(text, SSH_URL_PREFIX); }

std::optional<SshTarget> parse_ssh_destination(std::string_view text) {
  SshTarget t;
  // Splits at the first '@'. In "a@b@c" the host left over is "b@c", which valid_name refuses.
  if (auto at = text.find('@'); at != std::string_view::npos) {
    if (!valid_name(text.substr(0, at), MAX_USER)) return std::nullopt;
    t.user = std::string(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  std::string_view host = text, port;
  bool has_port = false;
  if (!text.empty() && text.front() == '[') {
    auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // For "[::1]:22", close is 4, so host becomes "::1" and rest ":22". The brackets are not
    // stored.
    host = text.substr(1, close - 1);
    if (!valid_v6(host)) return std::nullopt;
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
      has_port = true;
    }
  } else {
    if (auto colon = text.find(':'); colon != std::string_view::npos) {
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
      has_port = true;
    }
    if (!valid_name(host, MAX_HOST)) return std::nullopt;
  }
  // A flag rather than a test for an empty port: "host:" still goes to parse_port instead of
  // passing as a host without a port.
  if (has_port) {
    auto p = parse_port(port);
    if (!p) return std::nullopt;
    t.port = *p;
  }
  t.host = std::string(host);
  return t;
}

std::optional<SshTarget> parse_ssh_dial(std::string_view text) {
  text = trim(text);
  if (!starts_with_nocase(text, SSH_DIAL_PREFIX)) return std::nullopt;
  return parse_ssh_destination(text.substr(SSH_DIAL_PREFIX.size()));
}

std::optional<SshTarget> parse_ssh_url(std::string_view text) {
  if (!is_ssh_url(text)) return std::nullopt;
  return parse_ssh_destination(text.substr(SSH_URL_PREFIX.size()));
}

std::vector<std::string> ssh_argv(const SshTarget& target) {
  std::vector<std::string> argv{"ssh", "-e", "none"};
  if (target.port != 0) {
    argv.push_back("-p");
    argv.push_back(std::to_string(target.port));
  }
  argv.push_back("--");
  // An IPv6 host goes to ssh without brackets, as the port travels separately in "-p".
  argv.push_back(target.user.empty() ? target.host : target.user + "@" + target.host);
  return argv;
}

std::string ssh_terminal_type(std::string_view told) {
  // The length test makes the prefix match exact: "ANSI" gives xterm, "ansi-bbs" gives dumb.
  return starts_with_nocase(told, "ansi") && told.size() == 4 ? "xterm" : "dumb";
}

std::string ssh_display_name(const SshTarget& target) {
  std::string s = target.user.empty() ? std::string() : target.user + "@";
  // A colon can only come from a bracketed address, so the brackets are put back to keep it apart
  // from the port.
  s += target.host.find(':') != std::string::npos ? "[" + target.host + "]" : target.host;
  if (target.port != 0) s += ":" + std::to_string(target.port);
  return s;
}

}  // namespace vox
