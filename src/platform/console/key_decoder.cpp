#include "platform/console/key_decoder.h"

#include <vector>

#include "platform/console/cp437.h"

namespace vox {

namespace {

constexpr char32_t ESC = 27;
constexpr size_t MAX_SEQUENCE = 16;  // longer than any key sequence: line noise, not a key

// Parameters of a control sequence as numbers; nothing if they are not plain "n;n;n".
std::optional<std::vector<int>> numbers(const std::string& params) {
  std::vector<int> out;
  int value = -1;
  for (char c : params) {
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value * 10) + (c - '0');
      if (value > 9999) return std::nullopt;
    } else if (c == ';') {
      out.push_back(value);
      value = -1;
    } else {
      return std::nullopt;  // private markers and sub-parameters: reports, not keys
    }
  }
  if (!params.empty()) out.push_back(value);
  return out;
}

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta); Meta counts as Alt.
uint8_t modifiers(int param) {
  if (param < 2) return 0;
  const int bits = param - 1;
  return static_cast<uint8_t>((bits & 7) | ((bits & 8) ? MOD_ALT : 0));
}

std::optional<HostKeyName> letter_key(char32_t final) {
  switch (final) {
    case 'A': return HostKeyName::UP;
    case 'B': return HostKeyName::DOWN;
    case 'C': return HostKeyName::RIGHT;
    case 'D': return HostKeyName::LEFT;
    case 'H': return HostKeyName::HOME;
    case 'F': return HostKeyName::END;
    case 'P': return HostKeyName::F1;
    case 'Q': return HostKeyName::F2;
    case 'R': return HostKeyName::F3;
    case 'S': return HostKeyName::F4;
    default: return std::nullopt;
  }
}

// The number of ESC [ n ~ (vt220 style; 1/4 and 7/8 are Home/End in different families).
std::optional<HostKeyName> numbered_key(int n) {
  switch (n) {
    case 1: case 7: return HostKeyName::HOME;
    case 2: return HostKeyName::INSERT;
    case 3: return HostKeyName::DELETE;
    case 4: case 8: return HostKeyName::END;
    case 5: return HostKeyName::PGUP;
    case 6: return HostKeyName::PGDN;
    case 11: case 12: case 13: case 14: case 15:
      return static_cast<HostKeyName>(static_cast<int>(HostKeyName::F1) + n - 11);
    case 17: case 18: case 19: case 20: case 21:
      return static_cast<HostKeyName>(static_cast<int>(HostKeyName::F6) + n - 17);
    case 23: return HostKeyName::F11;
    case 24: return HostKeyName::F12;
    default: return std::nullopt;
  }
}

std::optional<HostKey> csi_key(const std::string& params, char32_t final) {
  const auto p = numbers(params);
  if (!p) return std::nullopt;
  const int first = p->empty() ? -1 : (*p)[0];
  const uint8_t mods = p->size() > 1 ? modifiers((*p)[1]) : 0;
  if (p->size() > 2) return std::nullopt;
  if (final == 'Z') return HostKey{HostKeyName::TAB, static_cast<uint8_t>(mods | MOD_SHIFT)};
  if (auto name = letter_key(final)) {
    if (first > 1) return std::nullopt;  // a count, as in cursor movement: not a key
    return HostKey{*name, mods};
  }
  uint8_t extra = 0;  // the rxvt family marks modifiers in the final byte
  switch (final) {
    case '~': break;
    case '^': extra = MOD_CTRL; break;
    case '$': extra = MOD_SHIFT; break;
    case '@': extra = MOD_CTRL | MOD_SHIFT; break;
    default: return std::nullopt;
  }
  if (auto name = numbered_key(first)) return HostKey{*name, static_cast<uint8_t>(mods | extra)};
  return std::nullopt;
}

// ESC O x: the application-mode cursor keys, F1-F4 and the numeric keypad, whose keys
// type their characters as they do on the PC.
std::optional<HostKey> ss3_key(const std::string& params, char32_t final) {
  const auto p = numbers(params);
  if (!p || p->size() > 2) return std::nullopt;
  const uint8_t mods = p->empty() ? 0 : modifiers(p->back());
  if (auto name = letter_key(final)) return HostKey{*name, mods};
  if (final == 'M') return HostKey{HostKeyName::ENTER, 0, 0, true};
  if (final == 'X') return HostKey{HostKeyName::CHAR, 0, '=', true};
  if (final >= 'j' && final <= 'y') return HostKey{HostKeyName::CHAR, 0, "*+,-./0123456789"[final - 'j'], true};
  return std::nullopt;
}

// What Ctrl-] followed by ch stands for.
std::string fallback_key(char32_t ch) {
  if (ch >= 'a' && ch <= 'z') return extended_key(alt_letter_code(static_cast<char>(ch)));
  if (ch >= '0' && ch <= '9') return extended_key(alt_digit_code(static_cast<char>(ch)));
  switch (ch) {
    case 'H': return extended_key(71);   // Home
    case 'U': return extended_key(73);   // PgUp
    case 'D': return extended_key(81);   // PgDn
    case 'K': return extended_key(119);  // Ctrl-Home
    case 'E': return extended_key(117);  // Ctrl-End
    case 'P': return extended_key(132);  // Ctrl-PgUp
    case 'B': return extended_key(118);  // Ctrl-PgDn
    case 'T': return extended_key(15);   // Shift-Tab
    case 'N': return extended_key(3);    // the NUL key
    case '?': return extended_key(240);  // the list of every command (no PC key has it)
    case '<': return extended_key(75);   // Left
    case '>': return extended_key(77);   // Right
    case '[': return extended_key(200);  // Shift-PgUp: the history
    case FALLBACK_PREFIX: return std::string(1, static_cast<char>(FALLBACK_PREFIX));
    default: return "";
  }
}

uint8_t fallback_fkey_mods(char group) {
  switch (group) {
    case 'S': return MOD_SHIFT;
    case 'C': return MOD_CTRL;
    case 'A': return MOD_ALT;
    default: return 0;
  }
}

}  // namespace

std::optional<HostKey> sequence_key(std::string_view seq) {
  if (seq.size() < 3 || seq[0] != '\x1b' || (seq[1] != '[' && seq[1] != 'O')) return std::nullopt;
  const std::string params(seq.substr(2, seq.size() - 3));
  const char final = seq.back();
  if (params.size() > MAX_SEQUENCE || final < 0x40 || final > 0x7E) return std::nullopt;
  for (char c : params)
    if (c < 0x20 || c > 0x3F) return std::nullopt;
  return seq[1] == '[' ? csi_key(params, static_cast<unsigned char>(final))
                       : ss3_key(params, static_cast<unsigned char>(final));
}

void KeyDecoder::finish(KeyEvent key) {
  if (drop_next_) {
    drop_next_ = false;
    return;
  }
  if (!key.empty()) out_.push_back(std::move(key));
}

bool KeyDecoder::has_key() const {
  for (const KeyEvent& e : out_)
    if (!e.pc.empty()) return true;
  return false;
}

std::string KeyDecoder::take_key() {
  while (!out_.empty()) {
    std::string k = std::move(out_.front().pc);
    out_.pop_front();
    if (!k.empty()) return k;
  }
  return "";
}

KeyEvent KeyDecoder::take_event() {
  if (out_.empty()) return {};
  KeyEvent k = std::move(out_.front());
  out_.pop_front();
  return k;
}

std::optional<int64_t> KeyDecoder::deadline() const {
  switch (state_) {
    case State::ESC:
    case State::CSI:
    case State::SS3:
      return deadline_ms_;
    default:
      return std::nullopt;
  }
}

void KeyDecoder::expire(int64_t now_ms) {
  if (!deadline() || now_ms < deadline_ms_) return;
  const State s = state_;
  state_ = State::GROUND;
  if (s == State::ESC) {
    finish(KeyEvent("\x1b", ESC));
  } else if (sequence_.empty()) {
    // ESC [ or ESC O and then nothing: the user held Alt with [ or O.
    const char32_t ch = s == State::CSI ? U'[' : U'O';
    finish(KeyEvent(alt_char_key(ch), ch, true));
  } else {
    finish("");  // a sequence cut short
  }
}

void KeyDecoder::start_escape(int64_t now_ms) {
  state_ = State::ESC;
  deadline_ms_ = now_ms + esc_delay_ms_;
}

void KeyDecoder::ground_char(char32_t ch, int64_t now_ms) {
  if (ch == ESC) {
    start_escape(now_ms);
  } else if (ch == FALLBACK_PREFIX) {
    state_ = State::PREFIX;
  } else if (ch == 0) {
    finish(extended_key(3));  // Ctrl-Space / Ctrl-@: the PC's NUL key
  } else if (ch == 127 || ch == 8) {
    finish(KeyEvent("\b", ch));  // terminals differ in what Backspace sends; the PC sends BS
  } else if (ch < 128) {
    finish(KeyEvent(std::string(1, static_cast<char>(ch)), ch));
  } else {
    // A character the PC lacks has no PC form; the host form keeps it.
    const auto b = cp437_from_unicode(ch);
    finish(KeyEvent(b ? std::string(1, static_cast<char>(*b)) : std::string(), ch));
  }
}

void KeyDecoder::prefix_char(char32_t ch, int64_t now_ms) {
  const State s = state_;
  state_ = State::GROUND;
  if (ch == ESC) {
    // A key that starts with ESC followed the prefix: decode it, then drop it.
    drop_next_ = true;
    start_escape(now_ms);
    return;
  }
  if (s == State::PREFIX) {
    if (ch == 'F' || ch == 'S' || ch == 'C' || ch == 'A') {
      state_ = State::PREFIX_FKEY;
      prefix_group_ = static_cast<char>(ch);
      return;
    }
    finish(fallback_key(ch));
    return;
  }
  if (ch >= '0' && ch <= '9') {
    const int n = ch == '0' ? 10 : static_cast<int>(ch - '0');
    finish(extended_key(function_key_code(n, fallback_fkey_mods(prefix_group_))));
  } else {
    finish("");
  }
}

void KeyDecoder::sequence_char(char32_t ch, int64_t now_ms) {
  if (ch >= 0x20 && ch <= 0x3F) {  // parameter and intermediate bytes
    // An overlong sequence is no key, but it is still swallowed up to its final byte.
    if (sequence_.size() <= MAX_SEQUENCE) sequence_.push_back(static_cast<char>(ch));
    return;
  }
  const State s = state_;
  state_ = State::GROUND;
  if (ch >= 0x40 && ch <= 0x7E) {
    if (sequence_.size() > MAX_SEQUENCE) {
      finish("");
    } else if (s == State::CSI && ch == '~' && (sequence_ == "200" || sequence_ == "201")) {
      finish(KeyEvent::paste_mark(sequence_ == "200" ? KeyEvent::Paste::Start : KeyEvent::Paste::End));
    } else if (auto k = s == State::CSI ? csi_key(sequence_, ch) : ss3_key(sequence_, ch)) {
      finish_named(*k);
    } else {
      finish("");
    }
    return;
  }
  // Not part of any sequence: drop what was collected and take ch afresh.
  finish("");
  ground_char(ch, now_ms);
}

void KeyDecoder::feed_char(char32_t ch, int64_t now_ms) {
  expire(now_ms);
  switch (state_) {
    case State::GROUND:
      ground_char(ch, now_ms);
      break;
    case State::ESC:
      if (ch == '[' || ch == 'O') {
        state_ = ch == '[' ? State::CSI : State::SS3;
        sequence_.clear();
        deadline_ms_ = now_ms + esc_delay_ms_;
      } else if (ch == ESC) {
        finish(KeyEvent("\x1b", ESC));  // ESC pressed twice: the first stands alone
        start_escape(now_ms);
      } else {
        state_ = State::GROUND;
        finish(KeyEvent(alt_char_key(ch), ch, true));
      }
      break;
    case State::CSI:
    case State::SS3:
      sequence_char(ch, now_ms);
      break;
    case State::PREFIX:
    case State::PREFIX_FKEY:
      prefix_char(ch, now_ms);
      break;
  }
}

void KeyDecoder::feed_key(int code, int64_t now_ms) {
  expire(now_ms);
  const auto it = keys_.find(code);
  switch (state_) {
    case State::GROUND:
      if (it == keys_.end())
        finish("");
      else
        finish_named(it->second);
      break;
    case State::ESC: {
      // Some terminals send Alt with a named key as ESC and the key's own sequence.
      state_ = State::GROUND;
      if (it == keys_.end()) {
        finish("");
      } else {
        HostKey k = it->second;
        k.mods |= MOD_ALT;
        finish_named(k);
      }
      break;
    }
    case State::CSI:
    case State::SS3:
      state_ = State::GROUND;
      finish("");
      if (it == keys_.end())
        finish("");
      else
        finish_named(it->second);
      break;
    case State::PREFIX:
    case State::PREFIX_FKEY:
      state_ = State::GROUND;
      finish("");
      break;
  }
}

}  // namespace vox
