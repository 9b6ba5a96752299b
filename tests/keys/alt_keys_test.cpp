/*
 * Checks the dialogue that stores texts under the Alt-digit keys, the summary of those texts on
 * row 25, and saving them to and loading them from a file. A test queues keystrokes and incoming
 * text on a simulated terminal, then calls run_terminal, which plays the whole script. Only after
 * that does it check the stored texts, the bytes sent to the peer, the beeps and the screen. What
 * was on screen midway is checked through the frames kept while the program waited, so a key typed
 * with a later time also marks a moment to inspect.
 */
#include "keys/alt_keys.h"

#include <gtest/gtest.h>

#include "core/constants.h"
#include "core/row25.h"
#include "core/settings.h"
#include "sim/screen_frames.h"
#include "sim/shown_texts.h"
#include "sim/terminal_fixture.h"

namespace vox {
namespace {

using sim::Sim;
using sim::TerminalSim;

const std::string ARROWS(5, '\x10');


// Tests that loop over cases build a fresh TerminalSim for each one and call prepare on it
// themselves, which is why prepare is static and takes the Sim. The others use the member sim,
// prepared by SetUp.
struct AltKeys : ::testing::Test {
  TerminalSim sim;
  // Bound to a part of sim, so it must stay declared after it: members are initialised in the
  // order of declaration.
  Program& p = sim.prog;
  void SetUp() override { prepare(sim); }
  // Colours that tell the summary's parts apart.
  static void prepare(Sim& s) {
    s.prog.st.applied.fg_color = 7;
    s.prog.st.applied.bg_color = 1;
    s.prog.st.applied.hi_color = 14;
  }
  // Virtual time from now; keys typed then make the program wait first, so the screen it
  // showed while waiting is kept in the waiter's frames.
  int64_t later(int64_t ms) { return sim::later(sim, ms); }
  std::string frame_row(const std::string& text, int r) const { return sim::frame_row(sim, text, r); }
};

TEST_F(AltKeys, DialogueRunsWhileReceivedTextKeepsFlowing) {
  sim.keys.key(keycode::SHIFT_TAB);
  sim.peer.arrive_at(later(50), "hello\r\n");
  sim.keys.type("1", later(100));
  sim.keys.type("abc", later(300));
  sim.peer.arrive_at(later(400), "world");
  sim.keys.type("\r", later(500));
  sim.run_terminal();

  // Waiting for the digit, text arrived and showed on the terminal rows.
  EXPECT_EQ(frame_row("hello", 25).substr(0, 20), "  set Alt-(1-0):  \xB5 ");
  // Typing, more text arrived; the dialogue kept its row.
  EXPECT_EQ(frame_row("world", 1).substr(0, 6), "hello ");
  // The literal is split after \xC6 because a hex escape takes every hex digit that follows, and
  // "abc" would become part of it.
  EXPECT_EQ(frame_row("world", 25).substr(0, 22), ARROWS + " Alt- 1 \xC6" "abc    \xB5");
  EXPECT_EQ(sim.row(1), "hello");
  EXPECT_EQ(sim.row(2), "world");
  EXPECT_EQ(p.alt_keys[0], "abc");
  EXPECT_EQ(sim.peer.sent(), "");  // nothing typed went to the line
  EXPECT_FALSE(p.st.keys.alt_entry_active);
  EXPECT_FALSE(p.st.keys.alt_awaiting_digit);
  // Each slot is the key's digit and seven columns of text, so "abc" is followed by four blanks
  // before the 2.
  EXPECT_EQ(sim.row(25), "1abc    2       3       4       5       6       7       8       9       0");
  EXPECT_EQ(sim.screen.cursor_row(), 2);  // back at the terminal position
  EXPECT_EQ(sim.screen.cursor_column(), 6);
  // A low count of waits shows that the dialogue sleeps until the next event instead of polling.
  EXPECT_LT(sim.waiter.waits(), 20);
}

TEST_F(AltKeys, DialogueBlocksInsteadOfSpinning) {
  sim.keys.key(keycode::SHIFT_TAB);
  // Ten minutes of virtual time pass before the digit arrives. A loop that woke at short intervals
  // would go far past the limit on waits below.
  sim.keys.type("2go\r", later(600000));
  sim.run_terminal();
  EXPECT_EQ(p.alt_keys[1], "go");
  EXPECT_LT(sim.waiter.waits(), 10);
}

TEST_F(AltKeys, KeyTenIsChosenWithZeroAndSentByAltZero) {
  sim.keys.key(keycode::SHIFT_TAB);
  sim.keys.type("0");
  // The delay leaves the dialogue waiting with an empty entry field, and that is the frame checked
  // below. The digit 0 picks the tenth key: it is labelled 10 and stored at index 9.
  sim.keys.type("bye\r", later(100));
  sim.keys.key(keycode::ALT_0);  // Alt-0
  sim.run_terminal();
  EXPECT_EQ(frame_row("Alt- 10", 25).substr(0, 20), ARROWS + " Alt- 10 \xC6    \xB5");
  EXPECT_EQ(p.alt_keys[9], "bye");
  EXPECT_EQ(sim.peer.sent(), "bye");
}

TEST_F(AltKeys, DigitWaitRefusesEverythingButADigit) {
  sim.keys.key(keycode::SHIFT_TAB);
  sim.keys.type("x");
  sim.keys.key(keycode::F1);  // F1
  sim.keys.type("\r");
  sim.keys.type("2q\r");
  sim.run_terminal();
  // One beep for opening the dialogue and one for each refused key: x, F1 and Enter. The 2 that
  // follows is accepted silently.
  EXPECT_EQ(sim.beeps(), 1 + 3);
  EXPECT_EQ(p.alt_keys[1], "q");
  EXPECT_EQ(sim.peer.sent(), "");
}

TEST_F(AltKeys, EnterKeepsOneBlankClearsOtherTextIsStored) {
  struct Case {
    // Enter alone keeps "old", a single blank empties the key, and two blanks are ordinary text,
    // stored as typed.
    std::string typed, text;
  } cases[] = {{"", "old"}, {" ", ""}, {"  ", "  "}, {"new", "new"}};
  for (const Case& c : cases) {
    TerminalSim s;
    prepare(s);
    s.prog.alt_keys[0] = "old";
    s.keys.key(keycode::SHIFT_TAB);
    s.keys.type("1" + c.typed + "\r");
    s.keys.key(keycode::ALT_1);  // Alt-1
    s.run_terminal();
    EXPECT_EQ(s.prog.alt_keys[0], c.text) << "'" << c.typed << "'";
    EXPECT_EQ(s.peer.sent(), c.text) << "'" << c.typed << "'";
    // With every key empty row 25 gets its help line back.
    const std::string row25 = c.text.empty() ? sim::HELP_ROW
                                             : "1" + (c.text + "       ").substr(0, 7) + "2";
    // The text is padded to the seven columns of its slot, so "old" gives "1old    2". An emptied
    // key leaves no text in any slot, and the help line is expected instead.
    EXPECT_EQ(s.row(25).substr(0, row25.size()), row25) << "'" << c.typed << "'";
  }
}

TEST_F(AltKeys, FiftyCharactersAndNoMore) {
  sim.keys.key(keycode::SHIFT_TAB);
  // The 1 picks the key and the fifty letters fill it, so both the b and F1 are refused with a
  // beep. The backspace then makes room for the c, leaving 49 letters and the c.
  sim.keys.type("1" + std::string(50, 'a'));
  sim.keys.type("b");
  sim.keys.key(keycode::F1);  // a two-byte key is refused too
  sim.keys.type("\b" "c\r", later(100));
  sim.keys.key(keycode::ALT_1);
  sim.run_terminal();
  const std::string r = frame_row("(max 50 chrs.)", 25);
  // The text starts at offset 14: five arrows, the eight characters of " Alt- 1 " and the \xC6
  // mark come before it.
  EXPECT_EQ(r.substr(14, 50), std::string(50, 'a'));
  EXPECT_EQ(r.substr(64, 15), "\xB5(max 50 chrs.)");
  EXPECT_EQ(sim.beeps(), 1 + 2);
  EXPECT_EQ(p.alt_keys[0], std::string(49, 'a') + "c");
  EXPECT_EQ(sim.peer.sent(), std::string(49, 'a') + "c");
}

TEST_F(AltKeys, BackspaceErasesAndStopsAtTheStart) {
  sim.keys.key(keycode::SHIFT_TAB);
  // Two of the three backspaces erase "ab" and the third finds nothing to erase and does not beep.
  // Then y is erased and z takes its place, which leaves "xz".
  sim.keys.type("3ab\b\b\bxy\bz");
  sim.keys.type("\r", later(100));
  sim.run_terminal();
  EXPECT_EQ(frame_row(ARROWS, 25).substr(0, 21), ARROWS + " Alt- 3 \xC6xz    \xB5");
  EXPECT_EQ(p.alt_keys[2], "xz");
  EXPECT_EQ(sim.beeps(), 1);
}

TEST_F(AltKeys, SubstituteStoresCrAndControlKeysShowHighlighted) {
  sim.keys.key(keycode::SHIFT_TAB);
  // A typed } is stored as CR but still shown as }. The control byte 1 is stored unchanged and
  // shown as the letter A.
  sim.keys.type("1A}B\x01");
  sim.keys.type("\r", later(100));
  sim.keys.key(keycode::ALT_1);
  sim.run_terminal();
  EXPECT_EQ(frame_row(ARROWS, 25).substr(14, 9), "A}BA    \xB5");
  EXPECT_EQ(p.alt_keys[0], "A\rB\x01");
  EXPECT_EQ(sim.peer.sent(), "A\rB\x01");
  // The summary: the digit in normal colours, the text reversed, controls highlighted.
  EXPECT_EQ(sim.row(25).substr(0, 9), "1A}BA   2");
  EXPECT_EQ(sim.screen.cell(25, 1).fg, 7);
  EXPECT_EQ(sim.screen.cell(25, 1).bg, 1);
  // Column 1 holds the digit, so the CR is in column 3 and the control byte in column 5. The CR is
  // reversed like plain text, 1 on 7, while the control byte takes the highlight colour 14.
  EXPECT_EQ(sim.screen.cell(25, 3).fg, 1);
  EXPECT_EQ(sim.screen.cell(25, 3).bg, 7);
  EXPECT_EQ(sim.screen.cell(25, 5).fg, 14);
  EXPECT_EQ(sim.screen.cell(25, 5).bg, 7);
  // The reversed background covers the whole slot, including the blanks after a short text.
  EXPECT_EQ(sim.screen.cell(25, 8).bg, 7);
}

TEST_F(AltKeys, SummaryShowsSevenCharactersEachAndLeavesColumn80) {
  for (auto& k : p.alt_keys) k = "0123456789";
  // A marker in the last column shows whether the summary writes there.
  sim.screen.locate(25, 80);
  sim.screen.print("Z");
  sim.screen.locate(4, 9);
  p.st.terminal.saved_row = 4;
  p.st.terminal.saved_column = 9;
  draw_alt_summary(p);
  std::string expected;
  for (int k = 1; k <= 9; ++k) expected += std::to_string(k) + "0123456";
  // Nine slots of eight columns fill 72, so the tenth has its digit and only six characters before
  // the marker in column 80.
  expected += "0012345Z";
  EXPECT_EQ(sim.screen.row_text(25), expected);
  EXPECT_EQ(sim.screen.cursor_row(), 4);
  EXPECT_EQ(sim.screen.cursor_column(), 9);
  // Clearing the screen redraws row 25 with the summary while Alt-1 holds text.
  sim.keys.key(keycode::ALT_C);  // Alt-C
  sim.run_terminal();
  EXPECT_EQ(sim.screen.row_text(25).substr(0, 16), "10123456" "20123456");
}

TEST_F(AltKeys, SaveWritesTenQuotedLines) {
  p.alt_keys[0] = "A\rB";
  p.alt_keys[1] = "x y";
  p.alt_keys[9] = "last";
  sim.keys.key(keycode::ALT_U);  // Alt-U
  sim.keys.type("KEYS.TXT\r", later(100));
  sim.run_terminal();
  // The CR goes out as }, so it cannot break a key's line in two. Empty keys still get a line,
  // because a key is known only by its line's position.
  std::string expected = "\"A}B\"\r\n\"x y\"\r\n";
  for (int n = 3; n <= 9; ++n) expected += "\"\"\r\n";
  expected += "\"last\"\r\n";
  EXPECT_EQ(sim.dir.read("KEYS.TXT"), expected);
  EXPECT_TRUE(sim.showed("SPECIFY FILENAME TO SAVE INTO === : "));
  EXPECT_EQ(sim.row(1), "Alt- 1  = A}B");
  EXPECT_EQ(sim.row(3), "Alt- 3  =");
  EXPECT_EQ(sim.row(10), "Alt- 10  = last");
  EXPECT_EQ(sim.row(11), "Alt-1 THRU Alt-0 SAVED INTO:KEYS.TXT");
  EXPECT_EQ(sim.beeps(), 2);
  EXPECT_EQ(p.alt_keys[0], "A\rB");  // the keys themselves keep their CR
}

TEST_F(AltKeys, SaveReplacesAnExistingFile) {
  // The old content is far longer than the 43 bytes written over it, so any tail left behind would
  // show in the comparison.
  sim.dir.write("KEYS.TXT", std::string(5000, 'x'));
  p.alt_keys[0] = "new";
  sim.keys.key(keycode::ALT_U);
  sim.keys.type("KEYS.TXT\r");
  sim.run_terminal();
  std::string expected = "\"new\"\r\n";
  for (int n = 2; n <= 10; ++n) expected += "\"\"\r\n";
  EXPECT_EQ(sim.dir.read("KEYS.TXT"), expected);
}

TEST_F(AltKeys, LoadConvertsTheSubstituteAndKeepsFiftyCharacters) {
  std::string file = "\"" + std::string(60, 'L') + "\"\r\n\"A}B\"\r\n";
  for (int n = 3; n <= 10; ++n) file += "\"k" + std::to_string(n) + "\"\r\n";
  sim.dir.write("KEYS.TXT", file);
  sim.keys.key(keycode::ALT_I);  // Alt-I
  sim.keys.type("keys.txt\r", later(100));  // found without regard to case
  sim.keys.key(keycode::alt_number(2));  // Alt-2
  sim.run_terminal();
  // The limit of fifty applies to the stored key, not to the listing, which shows all sixty
  // characters.
  EXPECT_EQ(p.alt_keys[0], std::string(50, 'L'));
  EXPECT_EQ(p.alt_keys[1], "A\rB");
  EXPECT_EQ(p.alt_keys[2], "k3");
  EXPECT_EQ(p.alt_keys[9], "k10");
  EXPECT_EQ(sim.peer.sent(), "A\rB");
  EXPECT_TRUE(sim.showed("SPECIFY FILENAME TO LOAD FROM === : "));
  EXPECT_EQ(sim.row(1), "Alt- 1  = " + std::string(60, 'L'));  // shown as read
  EXPECT_EQ(sim.row(2), "Alt- 2  = A}B");
  EXPECT_EQ(sim.row(11), "Alt-1 THRU Alt-0 LOADED FROM:keys.txt");
}

TEST_F(AltKeys, SavedKeysLoadBack) {
  p.alt_keys[0] = "one\rtwo";
  p.alt_keys[4] = "five, with a comma";
  p.alt_keys[7] = " leading blank";
  const auto saved = p.alt_keys;
  sim.keys.key(keycode::ALT_U);
  sim.keys.type("K.TXT\r");
  sim.run_terminal();
  // Overwriting every key, the empty ones too, proves that the load restores them, since an empty
  // line must empty its key again.
  for (auto& k : p.alt_keys) k = "changed";
  sim.keys.key(keycode::ALT_I);
  sim.keys.type("K.TXT\r");
  sim.run_terminal();
  EXPECT_EQ(p.alt_keys, saved);
}

// The file has no escape for a quote; a key's own quote before a comma is still its own
// when the file is read back.
TEST_F(AltKeys, KeysWithQuotesAndCommasLoadBack) {
  // These texts put quotes and commas where they look like the end of a field. A reader that
  // stopped at the first quote followed by a comma would cut this one after "hi".
  p.alt_keys[0] = "say \"hi\", then go";
  p.alt_keys[1] = "a\",";
  p.alt_keys[2] = "\"";
  p.alt_keys[3] = "AT+CGDCONT=1,\"IP\",\"apn\"\r";
  const auto saved = p.alt_keys;
  sim.keys.key(keycode::ALT_U);
  sim.keys.type("Q.TXT\r");
  sim.run_terminal();
  for (auto& k : p.alt_keys) k = "changed";
  sim.keys.key(keycode::ALT_I);
  sim.keys.type("Q.TXT\r");
  sim.run_terminal();
  EXPECT_EQ(p.alt_keys, saved);
  EXPECT_TRUE(sim.shows("Alt-1 THRU Alt-0 LOADED FROM:Q.TXT"));
}

TEST_F(AltKeys, ShortLoadFileKeepsWhatItHeld) {
  for (auto& k : p.alt_keys) k = "old";
  sim.dir.write("SHORT.TXT", "\"a\"\r\n\"b\"\r\n\"c\"\r\n");
  sim.keys.key(keycode::ALT_I);
  sim.keys.type("SHORT.TXT\r");
  EXPECT_EQ(sim.run_terminal(), std::nullopt);  // the program carries on
  EXPECT_EQ(p.alt_keys[0], "a");
  EXPECT_EQ(p.alt_keys[2], "c");
  EXPECT_EQ(p.alt_keys[3], "old");
  EXPECT_EQ(p.alt_keys[9], "old");
  // The three keys that were read take rows 1 to 3, so the message follows on row 4. It names the
  // first key left unchanged.
  EXPECT_EQ(sim.row(4), "*** Only 3 of the 10 keys could be read; Alt-4 to Alt-0 are unchanged.");
  EXPECT_FALSE(sim.shows("LOADED FROM"));
}

TEST_F(AltKeys, MissingFileOrDirectoryAsksAgain) {
  struct Case {
    int code;
    const char* bad;
    const char* prompt;
  } cases[] = {
      {23, "NOPE.TXT", "SPECIFY FILENAME TO LOAD FROM === : "},
      {22, "NODIR\\K.TXT", "SPECIFY FILENAME TO SAVE INTO === : "},
  };
  for (const Case& c : cases) {
    TerminalSim s;
    prepare(s);
    // The file holds the same text as the key, so loading from it and saving over it both end with
    // "g".
    s.dir.write("GOOD.TXT", "\"g\"\r\n\"\"\r\n\"\"\r\n\"\"\r\n\"\"\r\n\"\"\r\n\"\"\r\n\"\"\r\n\"\"\r\n\"\"\r\n");
    s.prog.alt_keys[0] = "g";
    s.keys.key(c.code);
    s.keys.type(std::string(c.bad) + "\r");
    // The delay makes the program wait at the second prompt, which keeps a frame with the message
    // and the prompt together.
    s.keys.type("GOOD.TXT\r", sim::later(s, 100));
    s.run_terminal();
    // The message, then the prompt again on the next line.
    EXPECT_EQ(sim::frame_row(s, "===File NOT FOUND===", 1).substr(0, 20), "===File NOT FOUND===") << c.bad;
    EXPECT_EQ(sim::frame_row(s, "===File NOT FOUND===", 2).substr(0, 36), c.prompt) << c.bad;
    EXPECT_EQ(s.beeps(), 4) << c.bad;  // the prompt, not found, the prompt again, done
    EXPECT_EQ(s.prog.alt_keys[0], "g") << c.bad;
    EXPECT_EQ(s.row(11).substr(0, 17), "Alt-1 THRU Alt-0 ") << c.bad;
  }
}

TEST_F(AltKeys, EmptyNameCancelsAndABadNameAsksAgain) {
  for (int code : {keycode::ALT_U, keycode::ALT_I}) {
    for (bool bad_first : {false, true}) {
      TerminalSim s;
      prepare(s);
      s.keys.key(code);
      if (bad_first) s.keys.type("*.TXT\r");
      s.keys.type("\r");
      // A name the file system refuses asks again instead of ending the program.
      EXPECT_EQ(s.run_terminal(), std::nullopt);
      const int prompt_row = bad_first ? 2 : 1;  // the screen is cleared before the file is made
      EXPECT_EQ(s.screen.row_text(prompt_row).substr(0, 36),
                code == keycode::ALT_U ? "SPECIFY FILENAME TO SAVE INTO === : " : "SPECIFY FILENAME TO LOAD FROM === : ")
          << code << bad_first;
      if (bad_first) {
        EXPECT_EQ(s.row(1), "*** Not a valid file name. Try again.") << code;
      }
      EXPECT_EQ(s.row(prompt_row + 2), "===CANCELLED===") << code << bad_first;
      // The prompt and the cancellation beep once each. A refused name adds its own beep and that
      // of the repeated prompt.
      EXPECT_EQ(s.beeps(), bad_first ? 4 : 2) << code << bad_first;
    }
  }
}

TEST_F(AltKeys, RefusedWhileATransferRuns) {
  struct Case {
    int code;
    const char* message;
  } cases[] = {
      {22, "ALT-1/0 KEYS CANNOT BE SAVED  DURING FILE OPERATIONS"},
      {23, "ALT-1/0 KEYS CANNOT BE LOADED DURING FILE OPERATIONS"},
  };
  for (const Case& c : cases) {
    TerminalSim s;
    prepare(s);
    // Marking a receive as active is enough to have both commands refused before they ask for a
    // name.
    s.prog.st.transfer.receive_active = true;
    s.keys.key(c.code);
    s.run_terminal();
    EXPECT_EQ(s.row(1), c.message);
    EXPECT_EQ(s.row(2), "===CANCELLED===");
    EXPECT_FALSE(s.shows("SPECIFY"));
    EXPECT_EQ(s.beeps(), 2);
  }
}

TEST_F(AltKeys, FileNamesAreLimitedTo128Characters) {
  sim.keys.key(keycode::ALT_U);
  sim.keys.type(std::string(130, 'n') + "\r");
  sim.run_terminal();
  EXPECT_TRUE(sim.dir.exists(std::string(128, 'n')));
  // One beep for the prompt, one for each of the two characters beyond 128, and one when the save
  // is done.
  EXPECT_EQ(sim.beeps(), 1 + 2 + 1);
}

}  // namespace
}  // namespace vox
