#pragma once
// Turns what the host terminal delivers into PC keys: nothing, one byte, or NUL + an
// extended code. Input is a stream of characters (Unicode) and named key codes (the
// terminal library's numbers, looked up in a HostKeyMap). Three things need state:
//
// - ESC. A terminal sends Alt-X as ESC x and many keys as ESC [ ... sequences. ESC
//   followed within a short delay by a character is Alt with that character; a sequence
//   the terminal library did not recognise is decoded here (xterm-style modifiers) or
//   swallowed whole, so its bytes never reach the remote as typing. ESC alone becomes the
//   byte 27 once the delay has passed.
// - The typed fallback. Many terminals never deliver some combinations (Ctrl-F keys,
//   Alt on some keyboards), so Ctrl-] followed by one key stands for them (docs/keys.md).
//   An unknown key after Ctrl-] is dropped.
// - What the host terminal said. Each key also keeps its host form (KeyEvent): the named
//   key with every modifier, the Unicode character typed, the marks of a bracketed paste.
// - Time. Every input carries the monotonic time it was read; expire() settles a pending
//   ESC when no input comes, and deadline() says when that will be due.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/console/pc_keys.h"

namespace vox {

using HostKeyMap = std::unordered_map<int, HostKey>;

inline constexpr int64_t ESC_DELAY_MS = 25;
inline constexpr char32_t FALLBACK_PREFIX = 29;  // Ctrl-]

// The key one whole ESC [ ... or ESC O ... sequence stands for (xterm-style modifiers, the
// rxvt family, the application keypad), or nothing. The decoder reads sequences the
// terminal library did not match with it, and the key map reads terminfo's strings.
std::optional<HostKey> sequence_key(std::string_view seq);

class KeyDecoder {
 public:
  explicit KeyDecoder(HostKeyMap keys = {}, int64_t esc_delay_ms = ESC_DELAY_MS)
      : keys_(std::move(keys)), esc_delay_ms_(esc_delay_ms) {}
  void set_key_map(HostKeyMap keys) { keys_ = std::move(keys); }

  void feed_char(char32_t ch, int64_t now_ms);
  void feed_key(int code, int64_t now_ms);
  // Settles a pending ESC or sequence whose delay has passed.
  void expire(int64_t now_ms);
  // When expire() will next have something to settle.
  std::optional<int64_t> deadline() const;

  // A key in PC form is ready (take_key has one).
  bool has_key() const;
  // Anything at all is ready (take_event has one).
  bool has_event() const { return !out_.empty(); }
  // The oldest decoded key in PC form, or "" when there is none; keys the PC has no form
  // for (a character outside code page 437, a paste mark) are passed over.
  std::string take_key();
  // The oldest decoded key with what the host terminal said of it, or an empty event.
  KeyEvent take_event();

 private:
  enum class State { GROUND, ESC, CSI, SS3, PREFIX, PREFIX_FKEY };

  void ground_char(char32_t ch, int64_t now_ms);
  void start_escape(int64_t now_ms);
  void prefix_char(char32_t ch, int64_t now_ms);
  void sequence_char(char32_t ch, int64_t now_ms);
  // Every key that completes passes here, also those that decode to nothing, so a key
  // marked to be dropped is the one that really followed.
  void finish(KeyEvent key);
  void finish(std::string pc) { finish(KeyEvent(std::move(pc))); }
  void finish_named(HostKey key) { finish(KeyEvent(pc_key(key), key)); }

  HostKeyMap keys_;
  int64_t esc_delay_ms_;
  State state_ = State::GROUND;
  int64_t deadline_ms_ = 0;
  std::string sequence_;      // parameter bytes of a pending ESC [ or ESC O sequence
  char prefix_group_ = 0;     // 'F', 'S', 'C' or 'A' after the fallback prefix
  bool drop_next_ = false;    // the key being decoded followed the prefix and means nothing
  std::deque<KeyEvent> out_;
};

}  // namespace vox
