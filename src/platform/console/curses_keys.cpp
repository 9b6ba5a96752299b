#include "platform/console/curses_keys.h"

#define NCURSES_NOMACROS
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace vox {

HostKeyMap curses_key_map() {
  using K = HostKeyName;
  HostKeyMap m;
  // Function keys 13 and up are the modified F1-F12 of xterm-like terminals, in blocks of
  // twelve: Shift, Ctrl, Ctrl-Shift, Alt, Alt-Shift (the library numbers only 63).
  static constexpr uint8_t BLOCK_MODS[] = {0, MOD_SHIFT, MOD_CTRL, MOD_CTRL | MOD_SHIFT, MOD_ALT, MOD_ALT | MOD_SHIFT};
  for (int n = 1; n <= 63; ++n) {
    const int block = (n - 1) / 12;
    const auto name = static_cast<K>((n - 1) % 12);
    m[KEY_F(n)] = HostKey{name, BLOCK_MODS[block]};
  }
  const std::pair<int, HostKey> fixed[] = {
      {KEY_HOME, {K::HOME}},          {KEY_END, {K::END}},
      {KEY_PPAGE, {K::PGUP}},         {KEY_NPAGE, {K::PGDN}},
      {KEY_UP, {K::UP}},              {KEY_DOWN, {K::DOWN}},
      {KEY_LEFT, {K::LEFT}},          {KEY_RIGHT, {K::RIGHT}},
      {KEY_IC, {K::INSERT}},          {KEY_DC, {K::DELETE}},
      {KEY_BTAB, {K::TAB, MOD_SHIFT}}, {KEY_BACKSPACE, {K::BACKSPACE}},
      {KEY_ENTER, {K::ENTER}},        {KEY_PRINT, {K::PRINT}},
      // The keypad corners, and the names some terminals give Home and End.
      {KEY_A1, {K::HOME}},            {KEY_A3, {K::PGUP}},
      {KEY_C1, {K::END}},             {KEY_C3, {K::PGDN}},
      {KEY_FIND, {K::HOME}},          {KEY_SELECT, {K::END}},
      // Shifted keys with their own standard names.
      {KEY_SHOME, {K::HOME, MOD_SHIFT}},     {KEY_SEND, {K::END, MOD_SHIFT}},
      {KEY_SPREVIOUS, {K::PGUP, MOD_SHIFT}}, {KEY_SNEXT, {K::PGDN, MOD_SHIFT}},
      {KEY_SR, {K::UP, MOD_SHIFT}},          {KEY_SF, {K::DOWN, MOD_SHIFT}},
      {KEY_SLEFT, {K::LEFT, MOD_SHIFT}},     {KEY_SRIGHT, {K::RIGHT, MOD_SHIFT}},
      {KEY_SIC, {K::INSERT, MOD_SHIFT}},     {KEY_SDC, {K::DELETE, MOD_SHIFT}},
  };
  for (const auto& [code, key] : fixed) m[code] = key;
  return m;
}

std::vector<std::pair<std::string, HostKey>> terminfo_modified_keys() {
  using K = HostKeyName;
  const std::pair<const char*, K> bases[] = {
      {"kHOM", K::HOME}, {"kEND", K::END}, {"kPRV", K::PGUP}, {"kNXT", K::PGDN},
      {"kUP", K::UP},    {"kDN", K::DOWN}, {"kLFT", K::LEFT}, {"kRIT", K::RIGHT},
      {"kIC", K::INSERT}, {"kDC", K::DELETE},
  };
  std::vector<std::pair<std::string, HostKey>> out;
  // The suffix is xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl).
  for (const auto& [base, name] : bases)
    for (int m = 3; m <= 8; ++m) out.push_back({base + std::to_string(m), HostKey{name, static_cast<uint8_t>(m - 1)}});
  return out;
}

}  // namespace vox
