/*
 * Checks how KeyDecoder turns host terminal input into PC key strings. Each case lists characters,
 * library key numbers and pauses; decode and decode_events play them into a fresh decoder on a
 * made-up clock and collect what comes out. Time moves only when a test moves it, so an ESC that
 * waits to see what follows settles the same way on every run. Named keys are looked up in the
 * table from test_key_map, while raw escape sequences arrive as plain characters and must be
 * parsed by the decoder itself.
 */
#include "platform/console/key_decoder.h"

#include <gtest/gtest.h>

#define NCURSES_NOMACROS
#include <curses.h>

#include <tuple>
#include <variant>
#include <vector>

#include "platform/console/curses_keys.h"

namespace vox {
namespace {

// The PC form of a key without a character is a NUL followed by a code, so ext(72), the Up arrow,
// is the two bytes "\0H". The code must fit in one byte: the cast would wrap a larger one, turning
// 256 + 59 into 59.
std::string ext(int code) { return extended_key(static_cast<uint8_t>(code)); }

// Numbers the terminal library would hand out at run time for extended terminfo names.
constexpr int KEY_CTRL_HOME = 1001, KEY_CTRL_END = 1002, KEY_CTRL_PGUP = 1003, KEY_ALT_HOME = 1004,
              KEY_SHIFT_TAB2 = 1005, KEY_PAD_ZERO = 1006, KEY_SHIFT_PGUP = 1007;

// A map as an xterm-like entry would give it: capability names with their numbers.
HostKeyMap test_key_map() {
  // Each row holds the number the library reports, the capability name and the sequence. Name and
  // sequence go to key_capability_meaning; the number becomes the map's key, so it must be unique
  // or a later row replaces an earlier one.
  const std::tuple<int, const char*, const char*> caps[] = {
      {KEY_HOME, "khome", "\x1bOH"}, {KEY_END, "kend", "\x1bOF"}, {KEY_PPAGE, "kpp", "\x1b[5~"},
      {KEY_NPAGE, "knp", "\x1b[6~"}, {KEY_UP, "kcuu1", "\x1bOA"}, {KEY_DOWN, "kcud1", "\x1bOB"},
      {KEY_LEFT, "kcub1", "\x1bOD"}, {KEY_RIGHT, "kcuf1", "\x1bOC"}, {KEY_BTAB, "kcbt", "\x1b[Z"},
      {KEY_BACKSPACE, "kbs", "\x7f"}, {KEY_ENTER, "kent", "\x1bOM"}, {KEY_PRINT, "kprt", "\x1b[i"},
      {KEY_SHOME, "kHOM", "\x1b[1;2H"}, {KEY_A1, "ka1", "\x1bOw"},
      {KEY_CTRL_HOME, "kHOM5", "\x1b[1;5H"}, {KEY_CTRL_END, "kEND5", "\x1b[1;5F"},
      {KEY_CTRL_PGUP, "kPRV5", "\x1b[5;5~"}, {KEY_ALT_HOME, "kHOM3", "\x1b[1;3H"},
      {KEY_SHIFT_TAB2, "kcbt2", "\x1b[Z"}, {KEY_PAD_ZERO, "kpZRO", "\x1bOp"},
      {KEY_SHIFT_PGUP, "kPRV", "\x1b[5;2~"},
  };
  HostKeyMap m;
  // A capability with no meaning as a key gets no entry, so its number is then unknown to the
  // decoder rather than mapped to a blank key.
  for (const auto& [code, name, seq] : caps)
    if (auto k = key_capability_meaning(name, seq)) m[code] = *k;
  // Terminfo counts modified function keys onward from the plain ones, twelve to a group, so the
  // map has to reach well past kf12: the cases below go up to KEY_F(58), Alt-F10.
  for (int n = 1; n <= 63; ++n) {
    const std::string name = "kf" + std::to_string(n);
    if (auto k = key_capability_meaning(name, "")) m[KEY_F(n)] = *k;
  }
  return m;
}

// Wrapping the number keeps a library key apart from a typed character inside Input: Key goes to
// feed_key, a bare char32_t to feed_char.
struct Key {
  int code;
};
// A pause between inputs. Only decode acts on it, and the cases given to decode_events contain
// none.
struct Wait {
  int64_t ms;
};
using Input = std::variant<char32_t, Key, Wait>;

// Feeds the inputs as they would arrive close together, then lets any pending ESC settle.
std::vector<std::string> decode(const std::vector<Input>& inputs) {
  // A new decoder for each call, so a half-read sequence or prefix in one case can't leak into the
  // next. It uses the default ESC delay, which must be no more than 30 ms for the cases with
  // Wait{30} to hold.
  KeyDecoder d(test_key_map());
  // Inputs with no Wait between them share the same time, so a pending ESC can't run out before
  // the next input arrives.
  int64_t t = 1000;
  std::vector<std::string> out;
  auto drain = [&] {
    while (d.has_key()) out.push_back(d.take_key());
  };
  for (const Input& in : inputs) {
    if (auto* c = std::get_if<char32_t>(&in)) d.feed_char(*c, t);
    if (auto* k = std::get_if<Key>(&in)) d.feed_key(k->code, t);
    if (auto* w = std::get_if<Wait>(&in)) {
      // The clock keeps the advance, so later inputs are stamped after the pause. Calling expire
      // here stands in for the program waking at the deadline, before the next key is fed.
      t += w->ms;
      d.expire(t);
    }
    drain();
  }
  // One second is far past the delay, so input left undecided is settled: a final ESC comes out as
  // itself, and ESC [ with nothing after it as Alt-[.
  d.expire(t + 1000);
  drain();
  return out;
}

// Every element becomes a char32_t input. A view made from a plain literal ends at the first NUL,
// which is why the NUL key is written as a list instead.
std::vector<Input> text(std::u32string_view s) { return {s.begin(), s.end()}; }

struct Case {
  const char* what;
  std::vector<Input> in;
  std::vector<std::string> out;
};

void run(const std::vector<Case>& cases) {
  // EXPECT rather than ASSERT, so one failing case is named and the rest still run.
  for (const Case& c : cases) EXPECT_EQ(decode(c.in), c.out) << c.what;
}

// Characters come out in the PC's code page 437: e-acute is 0x82 and one-half 0xAB. The euro sign
// has no place there and gives no key at all; the "x" after it shows that decoding carries on.
TEST(KeyDecoder, OrdinaryKeys) {
  run({
      {"printable", text(U"aZ~ "), {"a", "Z", "~", " "}},
      {"Enter", {U'\r'}, {"\r"}},
      {"Tab", {U'\t'}, {"\t"}},
      {"Backspace as ^H", {U'\b'}, {"\b"}},
      {"Backspace as DEL", {U'\x7f'}, {"\b"}},
      {"Backspace as a named key", {Key{KEY_BACKSPACE}}, {"\b"}},
      {"keypad Enter", {Key{KEY_ENTER}}, {"\r"}},
      {"Ctrl-Space is the NUL key", {U'\0'}, {ext(3)}},
      {"control keys pass", {U'\x13', U'\x11'}, {"\x13", "\x11"}},
      {"typed e-acute", {U'\u00E9'}, {"\x82"}},
      {"typed one-half", {U'\u00BD'}, {"\xAB"}},
      {"no such character", {U'\u20AC', U'x'}, {"x"}},
      {"unknown named key", {Key{KEY_MOUSE}, U'x'}, {"x"}},
  });
}

// With twelve function keys to a group, 13 starts Shift, 25 Ctrl, 37 Ctrl-Shift and 49 Alt.
// KEY_F(22) is 22 - 12 = F10 with Shift, code 84 + 9 = 93; KEY_F(38) is 38 - 36 = F2, code 94 + 1
// = 95 as Ctrl wins over Shift.
TEST(KeyDecoder, NamedKeys) {
  run({
      {"F1", {Key{KEY_F(1)}}, {ext(59)}},
      {"F10", {Key{KEY_F(10)}}, {ext(68)}},
      {"Shift-F1", {Key{KEY_F(13)}}, {ext(84)}},
      {"Shift-F10", {Key{KEY_F(22)}}, {ext(93)}},
      {"Ctrl-F1", {Key{KEY_F(25)}}, {ext(94)}},
      {"Ctrl-F10", {Key{KEY_F(34)}}, {ext(103)}},
      {"Ctrl-Shift-F2 counts as Ctrl", {Key{KEY_F(38)}}, {ext(95)}},
      {"Alt-F1", {Key{KEY_F(49)}}, {ext(104)}},
      {"Alt-F10", {Key{KEY_F(58)}}, {ext(113)}},
      {"Home", {Key{KEY_HOME}}, {ext(71)}},
      {"End", {Key{KEY_END}}, {ext(79)}},
      {"PgUp", {Key{KEY_PPAGE}}, {ext(73)}},
      {"PgDn", {Key{KEY_NPAGE}}, {ext(81)}},
      {"arrows", {Key{KEY_LEFT}, Key{KEY_RIGHT}, Key{KEY_UP}, Key{KEY_DOWN}}, {ext(75), ext(77), ext(72), ext(80)}},
      {"Shift-Tab", {Key{KEY_BTAB}}, {ext(15)}},
      {"Shift-Home is Home", {Key{KEY_SHOME}}, {ext(71)}},
      {"Ctrl-Home (kHOM5)", {Key{KEY_CTRL_HOME}}, {ext(119)}},
      {"Ctrl-End (kEND5)", {Key{KEY_CTRL_END}}, {ext(117)}},
      {"Ctrl-PgUp (kPRV5)", {Key{KEY_CTRL_PGUP}}, {ext(132)}},
      {"Shift-PgUp (kPRV), a code of its own", {Key{KEY_SHIFT_PGUP}}, {ext(200)}},
      {"Alt-Home (kHOM3)", {Key{KEY_ALT_HOME}}, {ext(151)}},
      {"Print key", {Key{KEY_PRINT}}, {ext(114)}},
      {"Shift-Tab by an extended name (kcbt2)", {Key{KEY_SHIFT_TAB2}}, {ext(15)}},
      {"keypad 7 named as a corner types 7", {Key{KEY_A1}}, {"7"}},
      {"keypad 0 by an extended name (kpZRO)", {Key{KEY_PAD_ZERO}}, {"0"}},
  });
}

TEST(KeyDecoder, EveryAltLetterAndDigit) {
  // Letters are in keyboard order because the PC codes follow the rows: q to p are 16 to 25, a to
  // l 30 to 38, z to m 44 to 50. The two lists are paired by index and must stay the same length.
  const std::string letters = "qwertyuiopasdfghjklzxcvbnm";
  const int codes[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                       33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};
  for (size_t i = 0; i < letters.size(); ++i) {
    const char32_t lower = static_cast<char32_t>(letters[i]);
    EXPECT_EQ(decode({U'\x1b', lower}), std::vector<std::string>{ext(codes[i])}) << letters[i];
    // Subtracting 32 gives the capital, 97 to 65 for "a". Capital O after ESC also opens an escape
    // sequence, so it counts as Alt-O only once the closing expire in decode settles it.
    EXPECT_EQ(decode({U'\x1b', lower - 32}), std::vector<std::string>{ext(codes[i])}) << "shifted " << letters[i];
    // Only small letters are tried after the prefix, since capitals there stand for other keys,
    // such as H for Home.
    EXPECT_EQ(decode({U'\x1d', lower}), std::vector<std::string>{ext(codes[i])}) << "fallback " << letters[i];
  }
  for (char32_t d = U'1'; d <= U'9'; ++d) {
    // Codes run along the digit row, 120 for 1 up to 128 for 9. Zero sits after 9 on the keyboard,
    // so it takes 129 and is checked apart from the loop.
    const int code = 120 + static_cast<int>(d - U'1');
    EXPECT_EQ(decode({U'\x1b', d}), std::vector<std::string>{ext(code)});
    EXPECT_EQ(decode({U'\x1d', d}), std::vector<std::string>{ext(code)});
  }
  EXPECT_EQ(decode({U'\x1b', U'0'}), std::vector<std::string>{ext(129)});
  EXPECT_EQ(decode({U'\x1d', U'0'}), std::vector<std::string>{ext(129)});
}

// ESC may be a key, the Alt of the next key or the start of a sequence, and only what follows
// within the delay tells which. An Alt combination with no PC code is dropped together with its
// character, so ESC ! y leaves just "y".
TEST(KeyDecoder, EscapeAndAlt) {
  run({
      {"lone ESC after the delay", {U'\x1b'}, {"\x1b"}},
      {"ESC then a late key is two keys", {U'\x1b', Wait{30}, U'x'}, {"\x1b", "x"}},
      {"ESC twice", {U'\x1b', U'\x1b'}, {"\x1b", "\x1b"}},
      {"Alt with an F-key sent as ESC + key", {U'\x1b', Key{KEY_F(1)}}, {ext(104)}},
      {"Alt with an unmapped character", {U'\x1b', U'!', U'y'}, {"y"}},
      {"Alt-Enter", {U'\x1b', U'\r'}, {ext(28)}},
      {"Alt-[ alone", {U'\x1b', U'['}, {ext(26)}},
      {"Alt-O alone", {U'\x1b', U'O'}, {ext(24)}},
  });
}

// Sequences the terminal library did not know: xterm-style modifiers, the rxvt family,
// application keypad; reports and garbage are swallowed whole.
TEST(KeyDecoder, UnrecognisedSequences) {
  // In xterm's form the number after the semicolon is 1 plus the modifier bits: Shift 1, Alt 2,
  // Ctrl 4, Meta 8. So 5 is Ctrl, 3 is Alt and 9 is Meta. A sequence cut short is thrown away, but
  // the key that cut it still counts: ESC [ 1 then Enter gives Enter.
  run({
      {"Ctrl-Home", text(U"\x1b[1;5H"), {ext(119)}},
      {"Ctrl-End", text(U"\x1b[1;5F"), {ext(117)}},
      {"Ctrl-PgUp", text(U"\x1b[5;5~"), {ext(132)}},
      {"Shift-Tab", text(U"\x1b[Z"), {ext(15)}},
      {"Home, vt220 style", text(U"\x1b[1~"), {ext(71)}},
      {"Up", text(U"\x1b[A"), {ext(72)}},
      {"Shift-F1", text(U"\x1b[1;2P"), {ext(84)}},
      {"Ctrl-F5", text(U"\x1b[15;5~"), {ext(98)}},
      {"Alt-F10", text(U"\x1b[21;3~"), {ext(113)}},
      {"Meta-F1 counts as Alt", text(U"\x1b[1;9P"), {ext(104)}},
      {"rxvt Ctrl-Home", text(U"\x1b[7^"), {ext(119)}},
      {"rxvt Ctrl-PgUp", text(U"\x1b[5^"), {ext(132)}},
      {"SS3 F1", text(U"\x1bOP"), {ext(59)}},
      {"SS3 Down", text(U"\x1bOB"), {ext(80)}},
      {"keypad digits", text(U"\x1bOp\x1bOt\x1bOw\x1bOy"), {"0", "4", "7", "9"}},
      {"keypad operators", text(U"\x1bOj\x1bOk\x1bOl\x1bOm\x1bOn\x1bOo\x1bOX"), {"*", "+", ",", "-", ".", "/", "="}},
      {"keypad Enter", text(U"\x1bOM"), {"\r"}},
      {"device report", text(U"\x1b[?1;2cx"), {"x"}},
      {"cursor movement is no key", text(U"\x1b[2Ax"), {"x"}},
      {"unknown number", text(U"\x1b[99~x"), {"x"}},
      {"overlong", text(U"\x1b[11111111111111111111111~x"), {"x"}},
      {"cut by a control byte", text(U"\x1b[1\r"), {"\r"}},
      {"cut by a named key", {U'\x1b', U'[', U'1', Key{KEY_F(2)}}, {ext(60)}},
  });
}

TEST(KeyDecoder, FallbackPrefix) {
  const char32_t P = 29;  // Ctrl-]
  // F, S, C and A wait for a digit, with 0 meaning F10; the other commands act at once. Unlike
  // ESC, the prefix has no deadline. Whatever doesn't complete a command is swallowed whole,
  // including an entire escape sequence, and the trailing "y" proves the decoder is back to
  // normal.
  run({
      {"F1", {P, U'F', U'1'}, {ext(59)}},
      {"F10", {P, U'F', U'0'}, {ext(68)}},
      {"Shift-F1", {P, U'S', U'1'}, {ext(84)}},
      {"Shift-F10", {P, U'S', U'0'}, {ext(93)}},
      {"Ctrl-F5", {P, U'C', U'5'}, {ext(98)}},
      {"Ctrl-F10", {P, U'C', U'0'}, {ext(103)}},
      {"Alt-F1", {P, U'A', U'1'}, {ext(104)}},
      {"Alt-F10", {P, U'A', U'0'}, {ext(113)}},
      {"Home", {P, U'H'}, {ext(71)}},
      {"PgUp", {P, U'U'}, {ext(73)}},
      {"PgDn", {P, U'D'}, {ext(81)}},
      {"Ctrl-Home", {P, U'K'}, {ext(119)}},
      {"Ctrl-End", {P, U'E'}, {ext(117)}},
      {"Ctrl-PgUp", {P, U'P'}, {ext(132)}},
      {"Ctrl-PgDn", {P, U'B'}, {ext(118)}},
      {"Shift-Tab", {P, U'T'}, {ext(15)}},
      {"NUL key", {P, U'N'}, {ext(3)}},
      {"Left", {P, U'<'}, {ext(75)}},
      {"Right", {P, U'>'}, {ext(77)}},
      {"Shift-PgUp, the history", {P, U'['}, {ext(200)}},
      {"the prefix itself", {P, P}, {"\x1d"}},
      {"no timeout", {P, Wait{60000}, U'x'}, {ext(45)}},
      {"unknown key dropped", {P, U'!', U'y'}, {"y"}},
      {"unknown capital dropped", {P, U'Q', U'y'}, {"y"}},
      {"F without a digit dropped", {P, U'F', U'x', U'y'}, {"y"}},
      {"named key dropped", {P, Key{KEY_F(1)}, U'y'}, {"y"}},
      {"Alt key dropped whole", {P, U'\x1b', U'x', U'y'}, {"y"}},
      {"escape sequence dropped whole", text(U"\x1d\x1b[1;5Hy"), {"y"}},
      {"lone ESC dropped", {P, U'\x1b', Wait{30}, U'y'}, {"y"}},
      {"Enter dropped", {P, U'\r', U'y'}, {"y"}},
  });
}

TEST(KeyDecoder, EscSettlesAtItsDeadline) {
  // A delay of 25 puts the deadline of an ESC fed at 100 at 125. The deadline itself counts as
  // expired: 124 leaves the ESC pending, 125 releases it. With nothing pending there is no
  // deadline, and taking from an empty queue gives an empty string.
  KeyDecoder d(test_key_map(), 25);
  EXPECT_EQ(d.deadline(), std::nullopt);
  d.feed_char(U'\x1b', 100);
  EXPECT_EQ(d.deadline(), 125);
  d.expire(124);
  EXPECT_FALSE(d.has_key());
  d.expire(125);
  EXPECT_EQ(d.take_key(), "\x1b");
  EXPECT_EQ(d.deadline(), std::nullopt);
  EXPECT_EQ(d.take_key(), "");
}

// The host form of each key, beside its PC form: what the host key map sends from.
std::vector<KeyEvent> decode_events(const std::vector<Input>& inputs) {
  KeyDecoder d(test_key_map());
  int64_t t = 1000;
  std::vector<KeyEvent> out;
  for (const Input& in : inputs) {
    if (auto* c = std::get_if<char32_t>(&in)) d.feed_char(*c, t);
    if (auto* k = std::get_if<Key>(&in)) d.feed_key(k->code, t);
  }
  // Events are collected only after the last input, unlike in decode, so the queue must hold
  // several in order, as with the three of a paste.
  d.expire(t + 1000);
  while (d.has_event()) out.push_back(d.take_event());
  return out;
}

TEST(KeyDecoder, HostFormOfEachKey) {
  using K = HostKeyName;
  // The PC form can lose detail that the host form keeps: Shift-Up has the same PC code as Up, 72,
  // but still carries MOD_SHIFT here. The last field is set for the two keypad keys alone, telling
  // the keypad's 0 and Enter from the main ones.
  const HostKey f11{K::F11}, ctrl_home{K::HOME, MOD_CTRL}, alt_home{K::HOME, MOD_ALT},
      shift_up{K::UP, MOD_SHIFT}, ctrl_alt_left{K::LEFT, MOD_CTRL | MOD_ALT}, pad_zero{K::CHAR, 0, '0', true},
      pad_enter{K::ENTER, 0, 0, true}, f5_ctrl{K::F5, MOD_CTRL};
  struct EventCase {
    const char* what;
    std::vector<Input> in;
    std::vector<KeyEvent> out;
  } cases[] = {
      {"F11 by the library", {Key{KEY_F(11)}}, {KeyEvent(ext(133), f11)}},
      {"Ctrl-Home by an extended name", {Key{KEY_CTRL_HOME}}, {KeyEvent(ext(119), ctrl_home)}},
      {"Alt-Home by an extended name", {Key{KEY_ALT_HOME}}, {KeyEvent(ext(151), alt_home)}},
      {"Shift-Up as xterm sends it", text(U"\x1b[1;2A"), {KeyEvent(ext(72), shift_up)}},
      {"Ctrl-Alt-Left", text(U"\x1b[1;7D"), {KeyEvent(ext(155), ctrl_alt_left)}},
      {"Ctrl-F5", text(U"\x1b[15;5~"), {KeyEvent(ext(98), f5_ctrl)}},
      {"keypad 0 in application mode", {Key{KEY_PAD_ZERO}}, {KeyEvent("0", pad_zero)}},
      {"keypad Enter", text(U"\x1bOM"), {KeyEvent("\r", pad_enter)}},
      {"a character", text(U"\u00e9"), {KeyEvent("\x82", U'\u00e9')}},
      {"a character the PC lacks", text(U"\u20ac"), {KeyEvent("", U'\u20ac')}},
      {"Esc alone", {U'\x1b'}, {KeyEvent("\x1b", 27)}},
      {"Alt with a key", text(U"\x1b."), {KeyEvent(ext(52), U'.', true)}},
      {"a paste",
       text(U"\x1b[200~a\x1b[201~"),
       {KeyEvent::paste_mark(KeyEvent::Paste::Start), KeyEvent("a", U'a'), KeyEvent::paste_mark(KeyEvent::Paste::End)}},
      {"the prefix's list of commands", text(U"\x1d?"), {KeyEvent(ext(240))}},
  };
  for (const EventCase& c : cases) EXPECT_EQ(decode_events(c.in), c.out) << c.what;
  // The PC form alone, as the classic program reads keys: the paste marks and the character
  // it lacks pass by.
  EXPECT_EQ(decode(text(U"\x1b[200~\u20acb\x1b[201~")), std::vector<std::string>{"b"});
}

}  // namespace
}  // namespace vox
