// The host key map: every key of the table with its bytes, written out; then the keys in
// the running terminal (the remote's modes, the commands that stay the program's, typed
// text in UTF-8, marked pastes) and the list of every command.
#include "session/host_keys.h"

#include <gtest/gtest.h>

#include "session/dispatch.h"
#include "session/history_view.h"
#include "sim/terminal_fixture.h"

namespace vox {
namespace {

using K = HostKeyName;
using namespace keycode;

// One expectation: a key under a given pair of remote modes. The sequences hold no NUL, so a plain
// C string can carry them; a key containing one would be cut short when the loop turns it into a
// std::string.
struct Row {
  HostKey key;
  bool cursor_app, keypad_app;
  const char* bytes;  // nullptr: the PC form applies
};

// A key off the keypad: no character, and the last field false. Modifiers default to none, so the
// plain rows stay short.
HostKey key(K name, uint8_t mods = 0) { return HostKey{name, mods, 0, false}; }
// A keypad character key has no name of its own; it is CHAR plus the character, with the last
// field true. Keypad Enter does have a name, so its rows spell the HostKey out.
HostKey pad(char ch) { return HostKey{K::CHAR, 0, ch, true}; }

// The number for modifiers is 1 plus Shift 1, Alt 2 and Ctrl 4: Alt-Shift-F12 gives 1+2+1 = 4 in
// "24;4~", and all three give 8. F1 and the cursor keys have no number to put it after, so they
// gain a leading 1, as in "1;2P".
TEST(HostKeyTable, EveryKeySendsWhatAModernTerminalSends) {
  const Row rows[] = {
      {key(K::F1), false, false, "\x1bOP"},
      {key(K::F2), false, false, "\x1bOQ"},
      {key(K::F3), false, false, "\x1bOR"},
      {key(K::F4), false, false, "\x1bOS"},
      {key(K::F5), false, false, "\x1b[15~"},
      {key(K::F6), false, false, "\x1b[17~"},
      {key(K::F7), false, false, "\x1b[18~"},
      {key(K::F8), false, false, "\x1b[19~"},
      {key(K::F9), false, false, "\x1b[20~"},
      {key(K::F10), false, false, "\x1b[21~"},
      {key(K::F11), false, false, "\x1b[23~"},
      {key(K::F12), false, false, "\x1b[24~"},
      {key(K::F1, MOD_SHIFT), false, false, "\x1b[1;2P"},
      {key(K::F5, MOD_CTRL), false, false, "\x1b[15;5~"},
      {key(K::F12, MOD_ALT | MOD_SHIFT), false, false, "\x1b[24;4~"},
      {key(K::HOME), false, false, "\x1b[H"},
      {key(K::END), false, false, "\x1b[F"},
      {key(K::HOME), true, false, "\x1bOH"},
      {key(K::END), true, false, "\x1bOF"},
      {key(K::INSERT), false, false, "\x1b[2~"},
      {key(K::DELETE), false, false, "\x1b[3~"},
      {key(K::PGUP), false, false, "\x1b[5~"},
      {key(K::PGDN), false, false, "\x1b[6~"},
      {key(K::PGUP, MOD_SHIFT), false, false, "\x1b[5;2~"},
      {key(K::PGDN, MOD_CTRL), false, false, "\x1b[6;5~"},
      {key(K::UP), false, false, "\x1b[A"},
      {key(K::DOWN), false, false, "\x1b[B"},
      {key(K::RIGHT), false, false, "\x1b[C"},
      {key(K::LEFT), false, false, "\x1b[D"},
      {key(K::UP), true, false, "\x1bOA"},
      {key(K::LEFT), true, false, "\x1bOD"},
      {key(K::UP, MOD_SHIFT), false, false, "\x1b[1;2A"},
      {key(K::LEFT, MOD_ALT), true, false, "\x1b[1;3D"},  // modifiers take the CSI form in either mode
      {key(K::RIGHT, MOD_CTRL), false, false, "\x1b[1;5C"},
      {key(K::DOWN, MOD_CTRL | MOD_ALT | MOD_SHIFT), false, false, "\x1b[1;8B"},
      {key(K::HOME, MOD_CTRL), false, false, "\x1b[1;5H"},
      {key(K::END, MOD_CTRL), true, false, "\x1b[1;5F"},
      {key(K::TAB, MOD_SHIFT), false, false, "\x1b[Z"},
      {pad('0'), false, true, "\x1bOp"},
      {pad('5'), false, true, "\x1bOu"},
      {pad('9'), false, true, "\x1bOy"},
      {pad('-'), false, true, "\x1bOm"},
      {pad('.'), false, true, "\x1bOn"},
      {pad('+'), false, true, "\x1bOk"},
      {HostKey{K::ENTER, 0, 0, true}, false, true, "\x1bOM"},
      // The PC form: the keypad outside application mode types, Backspace, Tab and Enter
      // go through the character maps, Print stays the printout's.
      {pad('7'), false, false, nullptr},
      {HostKey{K::ENTER, 0, 0, true}, false, false, nullptr},
      {key(K::BACKSPACE), false, false, nullptr},
      {key(K::TAB), false, false, nullptr},
      {key(K::ENTER), true, true, nullptr},
      {key(K::PRINT), false, false, nullptr},
  };
  for (const Row& r : rows) {
    const auto got = host_key_bytes(r.key, r.cursor_app, r.keypad_app);
    // The rows have no names, so a failure is told by its inputs. The modifiers are cast to int
    // because a uint8_t would print as a raw character.
    SCOPED_TRACE(testing::Message() << "key " << static_cast<int>(r.key.name) << " mods " << int(r.key.mods)
                                    << " ch '" << r.key.ch << "' ckm " << r.cursor_app << " kpam " << r.keypad_app);
    // The null case has to branch off first, since building a std::string from a null pointer is
    // undefined. It expects nullopt, which is not the same answer as an empty string.
    if (!r.bytes)
      EXPECT_EQ(got, std::nullopt);
    else
      EXPECT_EQ(got, std::optional<std::string>(r.bytes));
  }
}

// Covers two, three and four bytes. For the first, 0xE9 splits into 00011 and 101001, which under
// the prefixes 110 and 10 become C3 A9.
TEST(HostKeyTable, Utf8OfTypedCharacters) {
  EXPECT_EQ(utf8_bytes(U'\u00e9'), "\xc3\xa9");
  EXPECT_EQ(utf8_bytes(U'\u20ac'), "\xe2\x82\xac");
  EXPECT_EQ(utf8_bytes(U'\U0001F600'), "\xf0\x9f\x98\x80");
  // A surrogate half and the first value past U+10FFFF are not characters, so they yield no bytes
  // at all rather than a malformed sequence.
  EXPECT_EQ(utf8_bytes(0xD800), "");
  EXPECT_EQ(utf8_bytes(0x110000), "");
}

// A console's terminal: host keys, ANSI, UTF-8, Backspace as DEL.
struct Console : sim::TerminalFixture {
  Console() {
    p.run.console = true;
    p.run.keys = KeyMap::Host;
    p.run.maps.obsdel = true;
    p.st.terminal.emulation = Emulation::Ansi;
    p.st.terminal.charset = Charset::Utf8;
  }
  // The event carries both forms of the key, so a test can tell which one the terminal acted on:
  // the PC form would run a command, the host form sends bytes.
  void named(HostKey k) { sim.keys.event(KeyEvent(pc_key_of(k), k)); }
  // Extended keys are a NUL and a code. The length 2 must be given, because a string built from
  // the bare literal would end at the NUL and be empty.
  static std::string pc_key_of(const HostKey& k) {
    // The PC forms the decoder gives these keys (tested with the decoder).
    switch (k.name) {
      case K::F1: return std::string("\0;", 2);
      case K::PGDN: return std::string("\0Q", 2);
      case K::HOME: return std::string("\0G", 2);
      case K::UP: return std::string("\0H", 2);
      default: return "";
    }
  }
  // Takes the Unicode character and the PC bytes separately, as the two may differ or the PC bytes
  // may be empty.
  void typed(char32_t ch, std::string pc, bool alt = false) { sim.keys.event(KeyEvent(std::move(pc), ch, alt)); }
};

TEST_F(Console, TheEditingKeysGoToTheRemoteNotToTheCommands) {
  named(key(K::F1));
  named(key(K::PGDN));
  named(key(K::HOME));
  // Backspace has no host sequence, so it goes through the character maps, where obsdel turns 08
  // into the 7F expected at the end.
  sim.keys.type("\b");
  sim.run_terminal();
  EXPECT_EQ(sim.peer.sent(), "\x1bOP\x1b[6~\x1b[H\x7f");
  EXPECT_FALSE(sim.showed("===RECEIVE A FILE==="));
  EXPECT_FALSE(sim.showed("COMMAND SUMMARY"));
}

TEST_F(Console, ShiftPgUpOpensTheHistoryAndShiftPgDnGoesToTheRemote) {
  // The key table does have bytes for Shift-PgUp, "\x1b[5;2~", yet nothing may be sent: opening
  // the history comes before the table.
  sim.keys.event(KeyEvent(std::string("\0\xc8", 2), key(K::PGUP, MOD_SHIFT)));
  sim.run_terminal();
  EXPECT_TRUE(history_view_open(p));
  EXPECT_EQ(sim.peer.sent(), "");
  sim.keys.type("q");
  sim.run_terminal();
  EXPECT_FALSE(history_view_open(p));
  sim.keys.event(KeyEvent("", key(K::PGDN, MOD_SHIFT)));
  sim.run_terminal();
  EXPECT_EQ(sim.peer.sent(), "\x1b[6;2~");
}

// The run after each step fixes the order. Without it the first Up could be handled after the mode
// change and go out as "\x1bOA" too.
TEST_F(Console, TheCursorKeysFollowTheRemotesMode) {
  named(key(K::UP));
  sim.run_terminal();
  sim.peer.arrive("\x1b[?1h");
  sim.run_terminal();
  named(key(K::UP));
  sim.run_terminal();
  EXPECT_EQ(sim.peer.sent(), "\x1b[A\x1bOA");
}

// Meta is an ESC ahead of the character. The sent text holds only that pair, which also shows that
// Alt-V put nothing on the line.
TEST_F(Console, CommandsStayOnAltLettersAndThePrefix) {
  // Alt-V is a command; Alt-. is none, so it goes as Meta does; Ctrl-] D is PgDn's command.
  typed(U'.', std::string("\x00\x34", 2), true);
  sim.keys.key(ALT_V);
  sim.run_terminal();
  EXPECT_TRUE(sim.showed("===VIEW A FILE==="));
  EXPECT_EQ(sim.peer.sent(), "\x1b.");
}

TEST_F(Console, TypedTextGoesOutInUtf8) {
  typed(U'a', "a");
  typed(U'\u00e9', "\x82");
  typed(U'\u20ac', "");  // no PC form at all
  typed(U'\u00fc', "\x81");
  sim.run_terminal();
  EXPECT_EQ(sim.peer.sent(), "a\xc3\xa9\xe2\x82\xac\xc3\xbc");
}

// Each pair lacks one of the two conditions, UTF-8 or ANSI. Either way é goes out as its PC byte
// 82, the euro sign, having no PC form, sends nothing, and PgDn runs its command.
TEST(HostKeysElsewhere, TheTeletypeAndCp437TypeAsBefore) {
  for (auto [emulation, charset] : {std::pair{Emulation::Teletype, Charset::Utf8}, {Emulation::Ansi, Charset::Cp437}}) {
    sim::TerminalSim s;
    s.prog.st.terminal.emulation = emulation;
    s.prog.st.terminal.charset = charset;
    s.keys.event(KeyEvent("\x82", U'\u00e9'));
    s.keys.event(KeyEvent("", U'\u20ac'));
    s.keys.event(KeyEvent(std::string("\0Q", 2), key(K::PGDN)));
    s.run_terminal();
    EXPECT_EQ(s.peer.sent(), "\x82");
    EXPECT_TRUE(s.showed("===RECEIVE A FILE==="));  // PgDn: the PC key map
  }
}

TEST_F(Console, PastesAreMarkedOnlyWhileTheRemoteAsks) {
  // Queues a paste as a start mark, one event per character and an end mark, then runs the
  // terminal. The cast keeps a byte above 7F from being sign-extended into a huge char32_t.
  auto paste = [&](const std::string& text) {
    sim.keys.event(KeyEvent::paste_mark(KeyEvent::Paste::Start));
    for (char c : text) typed(static_cast<unsigned char>(c), std::string(1, c));
    sim.keys.event(KeyEvent::paste_mark(KeyEvent::Paste::End));
    sim.run_terminal();
  };
  paste("ab");
  EXPECT_EQ(sim.peer.sent(), "ab");
  // sent() accumulates, so each later expectation repeats what went before. Outside this mode the
  // marks are swallowed and only the text goes out.
  sim.peer.arrive("\x1b[?2004h");
  sim.run_terminal();
  EXPECT_TRUE(sim.keys.paste_marks());
  paste("cd");
  EXPECT_EQ(sim.peer.sent(), "ab\x1b[200~cd\x1b[201~");
  sim.peer.arrive("\x1b[?2004l");
  sim.run_terminal();
  EXPECT_FALSE(sim.keys.paste_marks());
  paste("ef");
  EXPECT_EQ(sim.peer.sent(), "ab\x1b[200~cd\x1b[201~ef");
}

// The remote never withdraws its request here; switching the mode off with Alt-A has to clear it.
// The ASSERT makes sure the marks were on, or the last check would prove nothing.
TEST_F(Console, LeavingTheAnsiModeTurnsPasteMarksOff) {
  sim.peer.arrive("\x1b[?2004h");
  sim.run_terminal();
  ASSERT_TRUE(sim.keys.paste_marks());
  sim.keys.key(ALT_A);
  sim.run_terminal();
  EXPECT_FALSE(sim.keys.paste_marks());
}

TEST(CommandList, EveryCommandOfTheTableWithItsKeys) {
  const std::vector<std::string> rows = command_list_rows(KeyMap::Pc);
  for (const CommandKey& k : command_keys()) {
    // An entry without a description gets no check, as there is no text to look for.
    if (!k.what) continue;
    bool found = false;
    for (const std::string& r : rows) found = found || r.ends_with(k.what);
    EXPECT_TRUE(found) << k.what;
  }
  // Compares whole rows, so the order of the keys and the padding count as well. The description
  // starts after 21 columns, and "bytes in and out" with its 16 characters fills the limit of 37
  // exactly.
  auto has = [](const std::vector<std::string>& in, const std::string& row) {
    return std::find(in.begin(), in.end(), row) != in.end();
  };
  EXPECT_TRUE(has(rows, "^]r ^]D Alt-R PgDn   receive a file"));
  EXPECT_TRUE(has(rows, "^]P     ^PrtSc ^PgUp printout on/off"));
  EXPECT_TRUE(has(rows, "^]n     Alt-N        DTR and RTS"));
  EXPECT_TRUE(has(rows, "^]a     Alt-A        ANSI or teletype"));
  EXPECT_TRUE(has(rows, "^]b     Alt-B        hex view on/off"));
  EXPECT_TRUE(has(rows, "^]H     Home         command summary"));
  EXPECT_TRUE(has(rows, "^]?                  this list"));
  EXPECT_TRUE(has(rows, "^]B     ^PgDn        bytes in and out"));
  for (const std::string& r : rows) EXPECT_LE(r.size(), 37u) << r;
  // With the host key map the keys that go to the remote are not named.
  const std::vector<std::string> host = command_list_rows(KeyMap::Host);
  // A key that is left out blanks its place but never removes the row, so both maps list the same
  // number of commands.
  EXPECT_EQ(host.size(), rows.size());
  EXPECT_TRUE(has(host, "^]r ^]D Alt-R        receive a file"));
  EXPECT_TRUE(has(host, "^]H                  command summary"));
}

TEST_F(Console, TheListShowsOverTheScreenAndGivesItBack) {
  sim.peer.arrive("remote text");
  sim.run_terminal();
  const std::string before = sim.row(1);
  sim.keys.key(COMMAND_LIST);
  sim.keys.raw("\x1b", sim.clock.now_ms() + 1000);
  sim.run_terminal();
  EXPECT_TRUE(sim.showed("===VOXLINE III  EVERY COMMAND==="));
  EXPECT_EQ(sim.row(1), before);
  EXPECT_EQ(sim.screen.cursor_row(), 1);
  // "remote text" is 11 characters long, so the cursor belongs on column 12, where it stood before
  // the list covered the screen.
  EXPECT_EQ(sim.screen.cursor_column(), 12);
  EXPECT_EQ(sim.peer.sent(), "");  // the key that closed it went nowhere else
}

// Esc leaves each of the program's windows and prompts: the next key typed goes to the
// remote again.
TEST(ConsoleEsc, LeavesEveryWindowBackToTheTerminal) {
  // A fresh terminal for each command keeps a window left open by one from spoiling the next. Only
  // "z" may reach the remote: an Esc that leaked, or a window still taking keys, would change
  // that.
  for (int code : {ALT_P, ALT_K, ALT_V, PG_DN, PG_UP, ALT_D, ALT_G, ALT_W, ALT_L, ALT_I, ALT_U, ALT_F, COMMAND_LIST}) {
    SCOPED_TRACE(code);
    sim::TerminalSim s;
    s.prog.run.esc_cancels = true;
    s.keys.key(code);
    s.keys.type("\x1b", 1000);
    s.keys.type("z", 2000);
    s.run_terminal();
    EXPECT_EQ(s.peer.sent(), "z");
  }
}

// The counterpart of the test above: esc_cancels is not set, so Esc is one more typed character
// and does not close the prompt.
TEST(ConsoleEsc, TypedIntoPromptsWithoutTheOption) {
  sim::TerminalSim s;
  s.keys.key(ALT_G);
  s.keys.type("\\a\x1b", 1000);
  s.run_terminal();
  EXPECT_TRUE(s.shows("\\a\x1b"));  // ESC shows as its glyph, the prompt still open
  EXPECT_EQ(s.peer.sent(), "");
}

}  // namespace
}  // namespace vox
