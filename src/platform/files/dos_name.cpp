/*
 * Splits DOS names into drive, root flag and components, and compares or matches names, using text
 * alone. Comparison, ordering and wildcard matching share fold, so they agree on which letters are
 * equal.
 */
#include "platform/files/dos_name.h"

#include <algorithm>

#include "platform/base/errors.h"

namespace vox {
namespace {

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool is_separator(char c) { return c == '\\' || c == '/'; }

[[noreturn]] void bad_name(std::string_view name, const char* why) {
  throw DeviceError(ERR_BAD_FILE_NAME, "bad file name \"" + std::string(name) + "\": " + why);
}

// Plain glob with "*" and "?", case folded; iterative with one backtrack point, so a
// hostile pattern of many stars cannot blow up.
bool glob(std::string_view p, std::string_view s) {
  // star remembers the last "*" and mark where its run ends in s. On a mismatch the run grows by
  // one character and matching resumes after the star: "*AB" on "AAB" fails at the second A, moves
  // mark to 1 and then matches.
  size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
  while (si < s.size()) {
    if (pi < p.size() && (p[pi] == '?' || fold(p[pi]) == fold(s[si]))) {
      ++pi;
      ++si;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = si;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace

DosName parse_dos_name(std::string_view name, bool allow_wildcards) {
  if (name.empty()) bad_name(name, "empty");
  for (char c : name) {
    // Without the cast, bytes above 127 would be negative where char is signed and be refused
    // here.
    if (static_cast<unsigned char>(c) < 32) bad_name(name, "control character");
  }
  DosName out;
  std::string_view rest = name;
  if (rest.size() >= 2 && rest[1] == ':') {
    if (!is_letter(rest[0])) bad_name(name, "drive is not a letter");
    out.drive = fold(rest[0]);
    rest.remove_prefix(2);
  }
  if (rest.find(':') != std::string_view::npos) bad_name(name, "misplaced ':'");
  if (!rest.empty() && is_separator(rest[0])) out.absolute = true;

  size_t pos = 0;
  // A bare "B:" makes one pass with an empty part and adds nothing; doubled separators are dropped
  // likewise. A component followed by a separator is not last, so "*.TXT\" is refused even with
  // wildcards allowed.
  while (pos <= rest.size()) {
    size_t end = pos;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    std::string_view part = rest.substr(pos, end - pos);
    bool last = end >= rest.size();
    if (!part.empty() && part != ".") {
      bool wild = part.find_first_of("*?") != std::string_view::npos;
      if (wild && !(allow_wildcards && last)) bad_name(name, "wildcard in a file name");
      out.parts.emplace_back(part);
    }
    pos = end + 1;
  }
  return out;
}

bool same_name_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return fold(x) == fold(y); });
}

bool name_less(std::string_view a, std::string_view b) {
  bool folded_less = std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return fold(x) < fold(y); });
  if (folded_less) return true;
  // Unequal here means b sorts first. Only names equal but for case reach the byte comparison,
  // which puts "Ab" before "ab".
  if (!same_name_ignoring_case(a, b)) return false;
  return a < b;
}

bool dos_wildcard_match(std::string_view pattern, std::string_view name) {
  bool has_dot = name.find('.') != std::string_view::npos;
  // For a name without a dot the ".*" is cut off: "READ*.*" tries "READ*" on "README" and matches.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" && !has_dot &&
      glob(pattern.substr(0, pattern.size() - 2), name)) {
    return true;
  }
  if (!pattern.empty() && pattern.back() == '.') {
    return !has_dot && glob(pattern.substr(0, pattern.size() - 1), name);
  }
  return glob(pattern, name);
}

}  // namespace vox
