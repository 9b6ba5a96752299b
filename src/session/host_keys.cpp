#include "session/host_keys.h"

#include "core/programmable_keys.h"
#include "session/dispatch.h"
#include "session/received_display.h"

namespace vox {

namespace {

using K = HostKeyName;

constexpr char ESC = '\x1b';

// xterm's modifier parameter: 1 + Shift 1 + Alt 2 + Ctrl 4, the bits of HostKey::mods.
std::string modifier(const HostKey& k) { return std::to_string(1 + (k.mods & (MOD_SHIFT | MOD_ALT | MOD_CTRL))); }

// ESC [ n ~, or ESC [ n ; m ~ with modifiers.
std::string tilde(const HostKey& k, int n) {
  std::string s = std::string(1, ESC) + "[" + std::to_string(n);
  if (k.mods) s += ";" + modifier(k);
  return s + "~";
}

// A key with a letter: ESC O x or ESC [ x as the mode says, ESC [ 1 ; m x with modifiers.
std::string lettered(const HostKey& k, char final, bool ss3) {
  if (k.mods) return std::string(1, ESC) + "[1;" + modifier(k) + final;
  return std::string(1, ESC) + (ss3 ? "O" : "[") + final;
}

// The number of ESC [ n ~ for F5-F12 (the gaps are the VT220's).
constexpr int F_NUMBER[] = {15, 17, 18, 19, 20, 21, 23, 24};

}  // namespace

std::optional<std::string> host_key_bytes(const HostKey& k, bool cursor_application, bool keypad_application) {
  if (k.keypad) {
    if (!keypad_application) return std::nullopt;  // the keypad types its characters
    if (k.name == K::ENTER) return std::string(1, ESC) + "OM";
    // ESC O j-y for * + , - . / and 0-9, as a VT100's keypad; ESC O X for =.
    static constexpr std::string_view KEYPAD = "*+,-./0123456789";
    if (k.ch == '=') return std::string(1, ESC) + "OX";
    const std::size_t i = KEYPAD.find(k.ch);
    if (k.name != K::CHAR || i == std::string_view::npos) return std::nullopt;
    return std::string(1, ESC) + "O" + static_cast<char>('j' + i);
  }
  const int n = static_cast<int>(k.name);
  if (n <= static_cast<int>(K::F4)) return lettered(k, static_cast<char>('P' + n), true);
  if (n <= static_cast<int>(K::F12)) return tilde(k, F_NUMBER[n - static_cast<int>(K::F5)]);
  switch (k.name) {
    case K::HOME: return lettered(k, 'H', cursor_application);
    case K::END: return lettered(k, 'F', cursor_application);
    case K::UP: return lettered(k, 'A', cursor_application);
    case K::DOWN: return lettered(k, 'B', cursor_application);
    case K::RIGHT: return lettered(k, 'C', cursor_application);
    case K::LEFT: return lettered(k, 'D', cursor_application);
    case K::INSERT: return tilde(k, 2);
    case K::DELETE: return tilde(k, 3);
    case K::PGUP: return tilde(k, 5);
    case K::PGDN: return tilde(k, 6);
    case K::TAB:
      // Back-tab; Tab itself, and Tab with Ctrl or Alt, stay what they were.
      if (k.mods == MOD_SHIFT) return std::string(1, ESC) + "[Z";
      return std::nullopt;
    default: return std::nullopt;
  }
}

std::string utf8_bytes(char32_t ch) {
  std::string out;
  if (ch < 0x80) {
    out.push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else if (ch < 0x10000) {
    if (ch >= 0xD800 && ch <= 0xDFFF) return "";  // a surrogate is no character
    out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else if (ch <= 0x10FFFF) {
    out.push_back(static_cast<char>(0xF0 | (ch >> 18)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  }
  return out;
}

namespace {

// A key whose PC form the program uses: a command, or a programmable key with a text.
bool program_key(Program& p, const std::string& pc) {
  if (pc.size() != 2 || pc[0] != '\0') return false;
  const int code = static_cast<unsigned char>(pc[1]);
  for (const CommandKey& k : command_keys())
    if (k.code == code) return true;
  const std::optional<std::string> text = programmable_key_text(p, code);
  return text && !text->empty();
}

struct Typing {
  bool host_keys;  // the host key map
  bool utf8;       // typed text goes out in UTF-8
  RemoteKeyModes modes;
};

// The bytes the key sends as a modern terminal sends them; "" for a key to drop; nothing
// for a key the PC form handles.
std::optional<std::string> host_text(Program& p, const KeyEvent& e, const Typing& t) {
  if (e.paste != KeyEvent::Paste::None) {
    // The marks go on only when the remote asked for them; any others are the host
    // terminal's own idea and mean nothing to the remote.
    if (!t.modes.paste_marks) return std::string();
    return std::string(e.paste == KeyEvent::Paste::Start ? "\x1b[200~" : "\x1b[201~");
  }
  // Shift-PgUp opens the history, as a terminal keeps it for its own scrollback.
  if (e.named && t.host_keys && e.pc != std::string{'\0', static_cast<char>(keycode::SHIFT_PG_UP)})
    return host_key_bytes(*e.named, t.modes.cursor_application, t.modes.keypad_application);
  if (e.alt && t.host_keys && !program_key(p, e.pc)) {
    // Alt with a key the program has no use for: ESC and the key, as a terminal's Meta.
    if (e.ch >= 0x20 && e.ch < 0x7F) return std::string(1, ESC) + static_cast<char>(e.ch);
    if (e.ch == 0x7F || e.ch == 0x08) return std::string(1, ESC) + "\x7f";
  }
  if (t.utf8 && !e.alt && e.ch >= 0x80) return utf8_bytes(e.ch);
  return std::nullopt;
}

}  // namespace

std::string poll_terminal_key(Program& p) {
  const Typing t{p.run.keys == KeyMap::Host, ansi_mode(p) && p.st.terminal.charset == Charset::Utf8,
                 remote_key_modes(p)};
  if (!t.host_keys && !t.utf8 && !t.modes.paste_marks) return p.dev.keys.poll_key();
  for (;;) {
    const KeyEvent e = p.dev.keys.poll_event();
    if (e.empty()) return "";
    if (std::optional<std::string> text = host_text(p, e, t)) {
      if (text->empty()) continue;
      p.st.terminal.host_key_text = std::move(*text);
      return std::string(1, '\0') + static_cast<char>(keycode::HOST_TEXT);
    }
    if (!e.pc.empty()) return e.pc;
  }
}

bool take_host_key_text(Program& p) {
  ProgramState& s = p.st;
  if (s.terminal.host_key_text.empty()) return false;
  s.terminal.key_text = std::move(s.terminal.host_key_text);
  s.terminal.host_key_text.clear();
  return true;
}

}  // namespace vox
