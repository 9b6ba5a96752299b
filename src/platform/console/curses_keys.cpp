#include "platform/console/curses_keys.h"

#include <cstring>
#include <string>

#define NCURSES_NOMACROS
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

namespace vox {

namespace {

using K = HostKeyName;

struct Named {
  const char* name;
  HostKey key;
};

// Key capabilities by their terminfo names. The shifted ones (kHOM, kri) are the same
// keys with Shift, which the PC mostly ignores.
constexpr Named STANDARD[] = {
    {"khome", {K::HOME}},  {"kend", {K::END}},    {"kpp", {K::PGUP}},   {"knp", {K::PGDN}},
    {"kcuu1", {K::UP}},    {"kcud1", {K::DOWN}},  {"kcub1", {K::LEFT}}, {"kcuf1", {K::RIGHT}},
    {"kich1", {K::INSERT}}, {"kdch1", {K::DELETE}}, {"kbs", {K::BACKSPACE}}, {"kent", {K::ENTER, 0, 0, true}},
    {"kprt", {K::PRINT}},  {"kf0", {K::F10}},
    // The keypad corners where they do not send keypad sequences, and the names some
    // terminals give Home and End.
    {"ka1", {K::HOME}},    {"ka3", {K::PGUP}},    {"kc1", {K::END}},    {"kc3", {K::PGDN}},
    {"kfnd", {K::HOME}},   {"kslt", {K::END}},
    {"kri", {K::UP, MOD_SHIFT}},  {"kind", {K::DOWN, MOD_SHIFT}},
};

// Names that take xterm's modifier parameter as a suffix (kHOM5 is Ctrl-Home); without
// a suffix they mean the key with Shift.
constexpr Named MODIFIABLE[] = {
    {"kHOM", {K::HOME}}, {"kEND", {K::END}},  {"kPRV", {K::PGUP}}, {"kNXT", {K::PGDN}},
    {"kUP", {K::UP}},    {"kDN", {K::DOWN}},  {"kLFT", {K::LEFT}}, {"kRIT", {K::RIGHT}},
    {"kIC", {K::INSERT}}, {"kDC", {K::DELETE}}, {"kcbt", {K::TAB}},
};

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta); Meta counts as Alt.
uint8_t suffix_mods(int param) {
  const int bits = param - 1;
  return static_cast<uint8_t>((bits & 7) | ((bits & 8) ? MOD_ALT : 0));
}

// "5" -> 5; anything else (empty, letters, out of range) -> -1.
int small_number(std::string_view s) {
  if (s.empty() || s.size() > 2) return -1;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

std::optional<HostKey> key_capability_meaning(std::string_view name, std::string_view sequence) {
  // The numeric keypad in application mode types its characters, whatever name the entry
  // gives the sequence (vt100 calls keypad 4 "kf5", xterm calls keypad 7 "ka1").
  if (sequence.size() >= 3 && sequence.substr(0, 2) == "\x1bO") {
    const auto k = sequence_key(sequence);
    if (k && (k->name == K::CHAR || k->name == K::ENTER)) return k;
  }
  for (const Named& n : STANDARD)
    if (name == n.name) return n.key;
  for (const Named& n : MODIFIABLE) {
    const std::string_view base = n.name;
    if (name.substr(0, base.size()) != base) continue;
    const std::string_view rest = name.substr(base.size());
    const int param = rest.empty() ? 2 : small_number(rest);
    if (param < 2 || param > 16) continue;
    HostKey k = n.key;
    k.mods = suffix_mods(param);
    if (k.name == K::TAB) k.mods |= MOD_SHIFT;  // kcbt is Shift-Tab before any suffix
    return k;
  }
  if (name.size() >= 3 && name.substr(0, 2) == "kf") {
    const int n = small_number(name.substr(2));
    if (n >= 1 && n <= 12) return HostKey{static_cast<K>(n - 1)};
    if (n >= 13 && n <= 63) {
      // Function keys past 12 are modified F1-F12. The sequence says which where it
      // carries xterm's modifier; otherwise they come in blocks of twelve: Shift, Ctrl,
      // Ctrl-Shift, Alt, Alt-Shift.
      if (auto k = sequence_key(sequence); k && k->name <= K::F12) return k;
      static constexpr uint8_t BLOCK_MODS[] = {0, MOD_SHIFT, MOD_CTRL, MOD_CTRL | MOD_SHIFT, MOD_ALT, MOD_ALT | MOD_SHIFT};
      return HostKey{static_cast<K>((n - 1) % 12), BLOCK_MODS[(n - 1) / 12]};
    }
    return std::nullopt;
  }
  // A capability of some other name: what its sequence says, if it is a key at all.
  if (name.size() > 1 && name[0] == 'k') return sequence_key(sequence);
  return std::nullopt;
}

HostKeyMap terminal_key_map() {
  HostKeyMap m;
  auto add = [&](const char* name) {
    const char* seq = tigetstr(name);
    if (!seq || seq == reinterpret_cast<char*>(-1) || !*seq) return;
    const int code = key_defined(seq);
    if (code <= 0) return;  // no key of its own (a prefix of another, or not matched)
    if (auto k = key_capability_meaning(name, seq)) m.emplace(code, *k);
  };
  // The standard capabilities by name; the library numbers these itself.
  for (int i = 0; strnames[i]; ++i)
    if (strnames[i][0] == 'k') add(strnames[i]);
  // Extended capabilities get numbers past KEY_MAX in the order of the entry, and the
  // library names each by its capability.
  for (int code = KEY_MAX + 1; code <= KEY_MAX + 2048; ++code) {
    const char* name = keyname(code);
    if (name && name[0] == 'k' && std::strcmp(name, "UNKNOWN KEY") != 0) add(name);
  }
  return m;
}

}  // namespace vox
