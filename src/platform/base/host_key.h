#pragma once
// A key as the host terminal names it: the key and the modifiers held with it. The PC form
// (key_input.h) folds these into its extended codes; the host form keeps them, for a remote
// that wants the keys of a modern terminal.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace vox {

enum class HostKeyName : uint8_t {
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  HOME, END, PGUP, PGDN, UP, DOWN, LEFT, RIGHT, INSERT, DELETE,
  TAB, BACKSPACE, ENTER, PRINT,
  CHAR,  // a key that types one character (the numeric keypad's digits and operators)
};

inline constexpr uint8_t MOD_SHIFT = 1;
inline constexpr uint8_t MOD_ALT = 2;
inline constexpr uint8_t MOD_CTRL = 4;

struct HostKey {
  HostKeyName name;
  uint8_t mods = 0;     // MOD_* bits
  char ch = 0;          // the character of a CHAR key
  bool keypad = false;  // the numeric keypad's key (its Enter, digits and operators)
  bool operator==(const HostKey&) const = default;
};

// One key press as the keyboard gives it: its PC form, and what the host terminal said.
struct KeyEvent {
  enum class Paste : uint8_t { None, Start, End };
  KeyEvent() = default;
  // A key the host terminal typed as a character (alt: with Alt held), or a key known only
  // in PC form (ch 0).
  explicit KeyEvent(std::string pc_form, char32_t typed = 0, bool with_alt = false)
      : pc(std::move(pc_form)), ch(typed), alt(with_alt) {}
  KeyEvent(std::string pc_form, HostKey key) : pc(std::move(pc_form)), named(key) {}
  static KeyEvent paste_mark(Paste which) {
    KeyEvent e;
    e.paste = which;
    return e;
  }

  std::string pc;                // "", one byte, or NUL + extended code (KeyInput::poll_key)
  std::optional<HostKey> named;  // a named key of the host terminal, with its modifiers
  char32_t ch = 0;               // the character typed, in Unicode
  bool alt = false;              // ch came with Alt (ESC and the character)
  Paste paste = Paste::None;     // the host terminal's bracketed-paste marks
  bool empty() const { return pc.empty() && !named && ch == 0 && paste == Paste::None; }
  bool operator==(const KeyEvent&) const = default;
};

}  // namespace vox
