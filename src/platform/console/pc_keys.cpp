#include "platform/console/pc_keys.h"

#include <array>
#include <cctype>

namespace vox {

namespace {

// PC scan codes of the letter keys a to z: what Alt with a letter sends.
constexpr std::array<uint8_t, 26> ALT_LETTERS = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,
};

struct NavCodes {
  uint8_t plain, shift, ctrl, alt;
};

// Home to Delete, in HostKeyName order; Shift leaves them unchanged on the PC, but for
// Shift-PgUp, which opens the history here.
constexpr std::array<NavCodes, 10> NAV = {{
    {71, 71, 119, 151},  // Home
    {79, 79, 117, 159},  // End
    {73, 200, 132, 153},  // PgUp
    {81, 81, 118, 161},  // PgDn
    {72, 72, 141, 152},  // Up
    {80, 80, 145, 154},  // Down
    {75, 75, 115, 155},  // Left
    {77, 77, 116, 157},  // Right
    {82, 82, 146, 162},  // Insert
    {83, 83, 147, 163},  // Delete
}};

uint8_t strongest(uint8_t mods, uint8_t plain, uint8_t shift, uint8_t ctrl, uint8_t alt) {
  if (mods & MOD_ALT) return alt;
  if (mods & MOD_CTRL) return ctrl;
  if (mods & MOD_SHIFT) return shift;
  return plain;
}

}  // namespace

uint8_t alt_letter_code(char letter) {
  return ALT_LETTERS[std::tolower(static_cast<unsigned char>(letter)) - 'a'];
}

uint8_t alt_digit_code(char digit) { return digit == '0' ? 129 : static_cast<uint8_t>(119 + (digit - '0')); }

uint8_t function_key_code(int n, uint8_t mods) {
  const uint8_t i = static_cast<uint8_t>(n - 1);
  return strongest(mods, 59 + i, 84 + i, 94 + i, 104 + i);
}

std::string pc_key(HostKey key) {
  const uint8_t m = key.mods;
  const auto n = static_cast<int>(key.name);
  if (n <= static_cast<int>(HostKeyName::F10)) return extended_key(function_key_code(n + 1, m));
  if (key.name == HostKeyName::F11 || key.name == HostKeyName::F12) {
    const uint8_t j = key.name == HostKeyName::F12 ? 1 : 0;
    return extended_key(strongest(m, 133 + j, 135 + j, 137 + j, 139 + j));
  }
  if (n <= static_cast<int>(HostKeyName::DELETE)) {
    const NavCodes& c = NAV[n - static_cast<int>(HostKeyName::HOME)];
    return extended_key(strongest(m, c.plain, c.shift, c.ctrl, c.alt));
  }
  switch (key.name) {
    case HostKeyName::TAB:
      if (m & (MOD_ALT | MOD_CTRL | MOD_SHIFT)) return extended_key(strongest(m, 0, 15, 148, 165));
      return "\t";
    case HostKeyName::BACKSPACE:
      if (m & MOD_ALT) return extended_key(14);
      return m & MOD_CTRL ? "\x7f" : "\b";
    case HostKeyName::ENTER:
      if (m & MOD_ALT) return extended_key(28);
      return m & MOD_CTRL ? "\n" : "\r";
    case HostKeyName::PRINT:
      return extended_key(114);  // only Ctrl-PrtSc reaches a program on the PC
    case HostKeyName::CHAR:
      // The keypad types its character whatever is held (Alt with keypad digits composes a
      // character on the PC, which no host terminal reports).
      return std::string(1, key.ch);
    default:
      return "";
  }
}

std::string alt_char_key(char32_t ch) {
  if (ch < 128 && std::isalpha(static_cast<int>(ch))) return extended_key(alt_letter_code(static_cast<char>(ch)));
  if (ch >= '0' && ch <= '9') return extended_key(alt_digit_code(static_cast<char>(ch)));
  switch (ch) {
    case '-': return extended_key(130);
    case '=': return extended_key(131);
    case '[': return extended_key(26);
    case ']': return extended_key(27);
    case ';': return extended_key(39);
    case '\'': return extended_key(40);
    case '`': return extended_key(41);
    case '\\': return extended_key(43);
    case ',': return extended_key(51);
    case '.': return extended_key(52);
    case '/': return extended_key(53);
    case '\r': return pc_key({HostKeyName::ENTER, MOD_ALT});
    case '\t': return pc_key({HostKeyName::TAB, MOD_ALT});
    case 8:
    case 127: return pc_key({HostKeyName::BACKSPACE, MOD_ALT});
    default: return "";
  }
}

}  // namespace vox
