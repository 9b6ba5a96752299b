/*
 * Runs the terminal loop against a simulated remote, keyboard, printer and virtual clock, and
 * checks what it leaves behind. A test queues received bytes and typed keys, calls run_terminal,
 * which handles them including those set for a later time, and then looks at the screen, the bytes
 * sent, the beeps and the program's state. Cases that need a clean screen or their own settings
 * build a TerminalSim each; the others share the fixture's sim and its program p.
 */
#include "session/terminal_loop.h"

#include <gtest/gtest.h>

#include "core/constants.h"
#include "core/settings.h"
#include "sim/sim_platform.h"
#include "sim/terminal_fixture.h"

namespace vox {
namespace {

using sim::Sim;
using sim::TerminalSim;

struct Terminal : sim::TerminalFixture {
};

TEST_F(Terminal, ReceivedControlCharacters) {
  struct Case {
    const char* name;
    std::string bytes;
    // Cursor position afterwards, counted from 1: after CR LF the two characters "cd" leave it in
    // row 2, column 3.
    int row, col;
    std::string row1;
  } cases[] = {
      {"CR LF is one line end", "ab\r\ncd", 2, 3, "ab"},
      {"lone LF shows nothing", "ab\ncd", 1, 5, "abcd"},
      {"BS erases to its left", "abc\bx", 1, 4, "abx"},
      {"FF clears", "junk\fok", 1, 3, "ok"},
  };
  for (const Case& c : cases) {
    TerminalSim s;
    s.peer.arrive(c.bytes);
    s.run_terminal();
    EXPECT_EQ(s.screen.cursor_row(), c.row) << c.name;
    EXPECT_EQ(s.screen.cursor_column(), c.col) << c.name;
    EXPECT_EQ(s.row(1), c.row1) << c.name;
  }
}

TEST_F(Terminal, ReceivedBellBeeps) {
  sim.peer.arrive("ring\a");
  sim.run_terminal();
  EXPECT_EQ(sim.beeps(), 1);
  EXPECT_EQ(sim.row(1), "ring");
}

TEST_F(Terminal, TypedTextGoesToTheLineUnchanged) {
  sim.keys.type("hello\r");
  sim.run_terminal();
  EXPECT_EQ(sim.peer.sent(), "hello\r");
  EXPECT_EQ(sim.row(1), "");  // echo is off by default
}

// The backspace takes the typed column from 3 back to 2 and erases the echo, yet the byte itself
// still goes to the remote.
TEST_F(Terminal, EchoShowsTypedTextAndBackspaceErases) {
  p.st.terminal.echo_on = true;
  sim.keys.type("abc\b");
  sim.run_terminal();
  EXPECT_EQ(sim.row(1), "ab");
  EXPECT_EQ(sim.peer.sent(), "abc\b");
  EXPECT_EQ(p.st.terminal.typed_column, 2);
}

TEST_F(Terminal, ArrowsSendCursorCodes) {
  sim.keys.key(keycode::LEFT);
  sim.keys.key(keycode::RIGHT);
  sim.run_terminal();
  EXPECT_EQ(sim.peer.sent(), "\x1d\x1c");
}

// A pair holds decimal character codes, and strip 0 means the pair is unused. Once one pair is in
// use, NUL is dropped as well: with 65 and 66, "A", NUL, "c" shows as "Bc".
TEST_F(Terminal, StripPairs) {
  struct Case {
    const char* name;
    int strip, replace;
    std::string in, shown;
  } cases[] = {
      {"no pairs keep NUL", 0, 0, std::string("a\0b", 3), std::string("a\0b", 3)},
      {"a pair removes NUL too", 65, 66, std::string("A\0c", 3), "Bc"},
      {"replace 0 deletes", 120, 0, "xaxbx", "ab"},
      {"replacement equal to itself", 97, 97, "aaa", "aaa"},
  };
  for (const Case& c : cases) {
    TerminalSim s([&](SettingsTable& t) {
      t.value(setting::STRIP_1) = std::to_string(c.strip);
      t.value(setting::REPLACE_1) = std::to_string(c.replace);
    });
    s.peer.arrive(c.in);
    s.run_terminal();
    EXPECT_EQ(s.screen.row_text(1).substr(0, c.shown.size()), c.shown) << c.name;
    // The column shows that nothing was drawn beyond the expected text: "Bc" must leave the cursor
    // in column 3.
    EXPECT_EQ(s.screen.cursor_column(), 1 + static_cast<int>(c.shown.size())) << c.name;
  }
}

TEST_F(Terminal, CaptureGetsStrippedTextWithItsLineFeeds) {
  for (bool strip_lf : {false, true}) {
    TerminalSim s([&](SettingsTable& t) {
      if (strip_lf) t.value(setting::STRIP_1) = "10";
    });
    s.prog.st.transfer.receive_active = true;
    s.prog.st.transfer.receive_file_name = "CAP.TXT";
    s.prog.capture = std::make_unique<AppendFile>();
    s.prog.capture->open(s.files, "CAP.TXT");
    // The length is given because the NUL would otherwise end the string: 3 + 2 + 3 + 1 + 2 = 11
    // bytes.
    s.peer.arrive(std::string("one\r\ntwo\0\r\n", 11));
    s.run_terminal();
    s.prog.capture->close();
    EXPECT_EQ(s.dir.read("CAP.TXT"), strip_lf ? "one\rtwo\r" : std::string("one\r\ntwo\0\r\n", 11));
    EXPECT_EQ(s.row(1), "one");
  }
}

TEST_F(Terminal, XoffWhenBufferRunsLowXonOnceDrained) {
  // The program's buffer holds 64 KiB; the device itself must not overflow.
  sim.peer.set_capacity(65536);
  // Leaves 100 bytes free, which brings XOFF (0x13) and, after draining, XON (0x11). The next test
  // leaves 200 free and expects neither, so the limit lies between the two.
  sim.peer.arrive(std::string(65536 - 100, 'x'));
  sim.run_terminal();
  EXPECT_EQ(sim.peer.sent(), "\x13\x11");
  EXPECT_FALSE(p.st.terminal.xoff_sent);
}

TEST_F(Terminal, NoXoffWithRoomToSpare) {
  sim.peer.set_capacity(65536);
  sim.peer.arrive(std::string(65536 - 200, 'x'));
  sim.run_terminal();
  EXPECT_EQ(sim.peer.sent(), "");
}

TEST_F(Terminal, MarginAlarmBeepsOnTenCharactersThenStops) {
  sim.keys.type(std::string(85, 'a'));
  sim.run_terminal();
  EXPECT_EQ(sim.beeps(), 10);
  EXPECT_EQ(p.st.terminal.typed_column, 85);
}

TEST_F(Terminal, CrInsideAKeyStringResetsTheMarginCount) {
  p.function_keys[0] = "AT\rmore";
  sim.keys.type(std::string(60, 'a'));
  sim.keys.key(keycode::F1);  // F1
  sim.keys.type(std::string(5, 'b'));
  sim.run_terminal();
  // Only the five b's count. The CR in the key string clears the 60 typed before it, and the
  // "more" that follows the CR in the same string is not counted either.
  EXPECT_EQ(p.st.terminal.typed_column, 5);
  EXPECT_EQ(sim.beeps(), 0);
  EXPECT_EQ(sim.peer.sent(), std::string(60, 'a') + "AT\rmore" + "bbbbb");
}

TEST_F(Terminal, EmptyFunctionKeySendsNothing) {
  sim.keys.key(keycode::f_key(2));
  sim.run_terminal();
  EXPECT_EQ(sim.peer.sent(), "");
}

TEST_F(Terminal, IdleTerminalBlocksInsteadOfSpinning) {
  sim.peer.arrive_at(sim.clock.now_ms() + 60000, "late");
  sim.run_terminal();
  EXPECT_EQ(sim.row(1), "late");
  // The wait is a minute of virtual time; a loop that polled in short steps would need far more
  // waits than this.
  EXPECT_LT(sim.waiter.waits(), 10);
}

TEST_F(Terminal, PrintoutCopiesTrafficLineByLine) {
  p.st.terminal.printout_on = true;
  sim.printer.open("LPT1:");
  p.st.terminal.echo_on = true;
  sim.keys.type("ab\bc\r");
  // Arrives 10 ms after the typing, so the typed line is complete before the received one begins.
  sim.peer.arrive_at(sim.clock.now_ms() + 10, "line one\r\npartial");
  sim.run_terminal();
  EXPECT_EQ(sim.printer.writes.size(), 2u);
  // The printer gets whole lines, so a backspace can still edit the buffer: "ab", backspace, "c"
  // prints as "ac". The CR ends the line and the LF is left out.
  EXPECT_EQ(sim.printer.writes[0], "ac\r");
  EXPECT_EQ(sim.printer.writes[1], "line one\r");
  EXPECT_EQ(p.st.terminal.print_buffer, "partial");
}

TEST_F(Terminal, LongUnfinishedPrinterLineIsFlushed) {
  p.st.terminal.printout_on = true;
  sim.printer.open("LPT1:");
  sim.peer.arrive(std::string(221, 'z'));
  sim.run_terminal();
  ASSERT_EQ(sim.printer.writes.size(), 1u);
  EXPECT_EQ(sim.printer.writes[0].size(), 221u);
  EXPECT_EQ(p.st.terminal.print_buffer, "");
}

}  // namespace
}  // namespace vox
