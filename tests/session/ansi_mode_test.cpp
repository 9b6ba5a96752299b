// The ANSI mode in the running terminal: Alt-A and what it tells the line, received text
// through the engine (answers to the line, row 25 kept, the cursor the remote hides), the
// keys a VT terminal sends, and the UTF-8 decoder in front of either mode.
#include <gtest/gtest.h>

#include <random>

#include "core/constants.h"
#include "core/row25.h"
#include "emulation/cp437_map.h"
#include "session/received_display.h"
#include "sim/terminal_fixture.h"

namespace vox {
namespace {

using sim::TerminalSim;
using namespace keycode;

// Sets the mode in the state directly instead of pressing Alt-A, so the screen has no notice on it
// and received text starts on row 1.
struct Ansi : sim::TerminalFixture {
  Ansi() {
    p.st.terminal.emulation = Emulation::Ansi;
    show_cursor(p, true);
  }
  // Sets the program's wish and the screen together. The wish has to be stored because a remote's
  // request to show the cursor is honoured only while the program wants it shown.
  void show_cursor(Program& prog, bool on) {
    prog.st.terminal.cursor_wanted = on;
    prog.dev.screen.show_cursor(on);
  }
};

TEST(AnsiToggle, AltASwitchesTheModeSaysSoAndTellsTheLine) {
  TerminalSim s;
  s.keys.key(ALT_A);
  s.run_terminal();
  EXPECT_EQ(s.row(2), "===ANSI EMULATION ON===");
  EXPECT_EQ(s.prog.st.terminal.emulation, Emulation::Ansi);
  EXPECT_EQ(s.peer.terminal_type(), "ANSI");
  EXPECT_EQ(s.beeps(), 1);
  s.peer.arrive("\x1b[1;31mred");
  s.run_terminal();
  EXPECT_EQ(s.row(3), "red");
  EXPECT_EQ(s.screen.cell(3, 1).fg, 12);

  // Then the bulletin-board flavour: a control is its glyph, a tune is not drawn.
  s.keys.key(ALT_A);
  s.run_terminal();
  EXPECT_EQ(s.row(4), "===ANSI-BBS EMULATION ON===");
  EXPECT_EQ(s.prog.st.terminal.emulation, Emulation::Bbs);
  EXPECT_EQ(s.peer.terminal_type(), "ANSI");
  s.peer.arrive("\x03\x1b[MFT120O4C\x0e!\r\n");
  s.run_terminal();
  EXPECT_EQ(s.row(5), "\x03!");

  s.keys.key(ALT_A);
  s.run_terminal();
  EXPECT_EQ(s.row(7), "===ANSI EMULATION OFF===");
  EXPECT_EQ(s.peer.terminal_type(), "DUMB");
  EXPECT_EQ(s.beeps(), 3);
  // The teletype again: the escape is a glyph, the colours are the user's.
  s.peer.arrive("\x1b[0m");
  s.run_terminal();
  EXPECT_EQ(s.row(8), "\x1b[0m");
  EXPECT_EQ(s.screen.cell(8, 1).fg, s.prog.st.applied.fg_color);
}

TEST(AnsiToggle, TheTeletypeNeverTellsTheLineAnything) {
  TerminalSim s;
  // These ask for the cursor position and the device attributes. The teletype prints them as
  // glyphs and answers neither.
  s.peer.arrive("\x1b[6n\x1b[c");
  s.run_terminal();
  EXPECT_EQ(s.peer.terminal_type(), "");
  EXPECT_EQ(s.peer.sent(), "");
  EXPECT_EQ(s.row(1), "\x1b[6n\x1b[c");
}

TEST_F(Ansi, ReceivedTextGoesThroughTheEngineAndItsAnswersToTheLine) {
  sim.peer.arrive("one\r\ntwo\n\x1b[5;10Hx\x1b[6n\x1b[c\x1b]0;title\x07\x1b[?1049hvi\x1b[?1049l\x1b[?2004h\x1b[5n");
  sim.run_terminal();
  EXPECT_EQ(sim.row(1), "one");
  EXPECT_EQ(sim.row(2), "two");  // LF keeps its meaning here
  EXPECT_EQ(sim.screen.char_at(5, 10), 'x');
  // The answers come in the order of the requests. The x printed at 5;10 leaves the cursor in
  // column 11, hence 5;11R. The last request follows the title, the alternate screen and the paste
  // mode, so its answer shows that the engine got past all three.
  EXPECT_EQ(sim.peer.sent(), "\x1b[5;11R\x1b[?6c\x1b[0n");
  EXPECT_EQ(sim.screen_text().find("title"), std::string::npos);
}

// A bare LF moves down without going back to column 1, so "cd" starts under column 3 after "ab".
// With inlcrnl the LF also returns to the left edge; with icrnl a CR acts as a bare LF; with igncr
// the CR vanishes and the text runs on.
TEST(AnsiMaps, TheCharacterMapsInTheAnsiMode) {
  struct Case {
    const char* name;
    CharMaps maps;
    std::string bytes, row1, row2;
  } cases[] = {
      {"none", {}, "ab\ncd\r\nef", "ab", "  cd"},
      {"inlcrnl", {.inlcrnl = true}, "ab\ncd\r\nef", "ab", "cd"},
      {"icrnl", {.icrnl = true}, "ab\rcd", "ab", "  cd"},
      {"igncr", {.igncr = true}, "ab\rcd", "abcd", ""},
  };
  for (const Case& c : cases) {
    TerminalSim s;
    s.prog.st.terminal.emulation = Emulation::Ansi;
    s.prog.run.maps = c.maps;
    s.peer.arrive(c.bytes);
    s.run_terminal();
    EXPECT_EQ(s.row(1), c.row1) << c.name;
    EXPECT_EQ(s.row(2), c.row2) << c.name;
  }
}

// The printer gets the escape sequence itself, while the screen shows only its effect.
TEST_F(Ansi, CaptureAndPrinterTakeTheReceivedBytesAsTheTeletypeDoes) {
  p.st.terminal.printout_on = true;
  sim.printer.open("LPT1:");
  sim.peer.arrive("\x1b[1ma\r\nb\r\n");
  sim.run_terminal();
  EXPECT_EQ(sim.printer.output, "\x1b[1ma\r\nb\r\n");  // the printer's own LF after CR
  EXPECT_EQ(sim.row(1), "a");
}

TEST_F(Ansi, RowTwentyFiveIsTheProgramsWhateverTheRemoteSends) {
  refresh_row25(p);
  const std::string help = sim.screen.row_text(25);
  // Tries to reach row 25 by addressing it, clearing, widening the scroll region, inserting and
  // deleting lines and a full reset. The literal is split before the c because a hex escape takes
  // in every hex digit that follows it.
  sim.peer.arrive("\x1b[25;1Hlast\x1b[2J\x1b[J\x1b[1;25r\x1b[25;1H\x1b[L\x1b[M\x1b" "c");
  std::string scroll;
  // Each round moves down two rows on balance: one for the line end, one back for ESC M, then one
  // each for ESC D and ESC E. Sixty rounds scroll the 24 rows many times over.
  for (int i = 0; i < 60; ++i) scroll += "line\r\n\x1bM\x1b" "D\x1b" "E";
  sim.peer.arrive(scroll);
  sim.run_terminal();
  EXPECT_EQ(sim.screen.row_text(25), help);
  EXPECT_LE(sim.screen.cursor_row(), 24);
}

// After a character in column 80 the cursor waits there and wraps only when the next one comes.
// Drawing row 25 moves the real cursor, so this waiting state must be restored along with the
// position: B then lands at 6,1. On row 24 the wrap scrolls, so B lands at 24,1.
TEST_F(Ansi, TheRemotesCursorComesBackAfterTheProgramDrawsRowTwentyFive) {
  struct Case {
    const char* name;
    std::string before, after;
    int row, col;
  } cases[] = {
      {"a place", "\x1b[10;20H", "X", 10, 20},
      {"a pending wrap at column 80", "\x1b[5;80HA", "B", 6, 1},
      {"a pending wrap on the last row", "\x1b[24;80HA", "B", 24, 1},
  };
  for (const Case& c : cases) {
    TerminalSim s;
    s.prog.st.terminal.emulation = Emulation::Ansi;
    s.peer.arrive(c.before);
    s.run_terminal();
    refresh_row25(s.prog);
    s.prog.st.terminal.status_text = "status";
    show_status(s.prog);
    s.peer.arrive(c.after);
    s.run_terminal();
    EXPECT_EQ(s.screen.char_at(c.row, c.col), static_cast<uint8_t>(c.after[0])) << c.name;
    EXPECT_EQ(s.screen.row_text(25).substr(1, 6), "status") << c.name;
  }
}

TEST_F(Ansi, TheRemoteHidesTheCursorOnlyAsLongAsItWantsAndOnlyIfTheProgramShowsIt) {
  sim.peer.arrive("\x1b[?25l");
  sim.run_terminal();
  EXPECT_FALSE(sim.screen.cursor_visible());
  sim.peer.arrive("\x1b[?25h");
  sim.run_terminal();
  EXPECT_TRUE(sim.screen.cursor_visible());
  show_cursor(p, false);
  // The program has hidden the cursor, so the remote's request to show it changes nothing.
  sim.peer.arrive("\x1b[?25h");
  sim.run_terminal();
  EXPECT_FALSE(sim.screen.cursor_visible());
  // Leaving the mode gives the program's choice back.
  show_cursor(p, true);
  sim.peer.arrive("\x1b[?25l");
  sim.run_terminal();
  set_emulation(p, Emulation::Teletype);
  EXPECT_TRUE(sim.screen.cursor_visible());
}

TEST(AnsiKeys, KeysWithoutACommandSendTheirVtFormsAndCommandKeysKeepTheirCommands) {
  struct Case {
    const char* setup;  // received before the key
    int code;
    std::string sent;
  } cases[] = {
      {"", UP, "\x1b[A"},           {"", DOWN, "\x1b[B"},        {"", RIGHT, "\x1b[C"},
      {"", LEFT, "\x1b[D"},         {"\x1b[?1h", UP, "\x1bOA"},   {"\x1b[?1h", LEFT, "\x1bOD"},
      {"\x1b[?1h\x1b[?1l", DOWN, "\x1b[B"},
      {"", INS, "\x1b[2~"},         {"", DEL, "\x1b[3~"},        {"", END, "\x1b[F"},
      {"\x1b[?1h", END, "\x1bOF"},
      {"", F11, "\x1b[23~"},        {"", F12, "\x1b[24~"},
      {"", f_key(1), "one"},        {"", ALT_O, ""},             {"", ALT_E, ""},
      {"", HOME, ""},               {"", PG_UP, ""},             {"", CTRL_END, ""},
  };
  for (const Case& c : cases) {
    TerminalSim s;
    s.prog.st.terminal.emulation = Emulation::Ansi;
    s.prog.function_keys[0] = "one";
    s.peer.arrive(c.setup);
    s.run_terminal();
    s.keys.key(c.code);
    s.run_terminal();
    EXPECT_EQ(s.peer.sent(), c.sent) << c.setup << " key " << c.code;
  }
  // The command keys did run their commands.
  TerminalSim s;
  s.prog.st.terminal.emulation = Emulation::Ansi;
  s.keys.key(ALT_E);
  s.run_terminal();
  EXPECT_TRUE(s.shows("===ECHO ON==="));
}

TEST(AnsiKeys, TheTeletypeKeepsItsCursorKeysAndSendsNothingForTheOthers) {
  for (int code : {UP, DOWN, INS, DEL, END, F11, F12}) {
    TerminalSim s;
    s.keys.key(code);
    s.run_terminal();
    EXPECT_EQ(s.peer.sent(), "") << code;
  }
}

TEST(Utf8Received, DecodedInBothModesAndACutOffCharacterShownWhenTheLineCloses) {
  for (Emulation mode : {Emulation::Teletype, Emulation::Ansi}) {
    TerminalSim s;
    s.prog.st.terminal.emulation = mode;
    s.prog.st.terminal.charset = Charset::Utf8;
    // Box drawing, an accented letter, a character split across two reads, a bad byte.
    s.peer.arrive("\xe2\x94\x80\xc3\xa9\xe2\x94");
    s.run_terminal();
    s.peer.arrive("\x82\xff!\xe2\x94");
    s.run_terminal();
    const std::string want = {'\xc4', '\x82', '\xb3', '\xfe', '!'};
    EXPECT_EQ(s.row(1), want) << static_cast<int>(mode);
    s.line.close();
    s.run_terminal();
    EXPECT_EQ(s.screen.char_at(1, 6), 0xFE) << static_cast<int>(mode);
  }
}

TEST(Utf8Received, Cp437StaysTheDefaultByteForByte) {
  TerminalSim s;
  // Without decoding, the three bytes of one UTF-8 character take three columns.
  s.peer.arrive("\xe2\x94\x80");
  s.run_terminal();
  EXPECT_EQ(s.row(1), "\xe2\x94\x80");
}

// Hostile remotes in the ANSI mode: random bytes, sequences cut off and sequences that never
// end, floods of requests. The terminal keeps running, the stream keeps flowing (text after
// the garbage shows), row 25 stays the program's and the answers stay bounded.
TEST_F(Ansi, HostileInputNeverStopsTheStream) {
  refresh_row25(p);
  const std::string help = sim.screen.row_text(25);
  // The fixed seed gives the same input on every run, so a failure can be repeated.
  std::mt19937 rng(77);
  const std::string pieces[] = {
      "\x1b[",          "\x1b[?",          "\x1b]0;",          "\x1bP",          "\x1b[99999999999;99999999999H",
      "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20m", "\x1b[6n", "\x1b[c", "\x1b#8", "\x1b(0",
      "\x1b[?25l",      "\x1b[r",          "\x1b[2;1r",        "\x1b[9999L",     "\x1b[9999@",
      "\x1b[9999b",     "\x1b_",           "\x1b^",            "\x1bX",          "\x18",
      "\x1a",           "\x1b[38;2;300;300;300m", "\x1b[1000M", "\x1b[?1049h",    "\x1b[s\x1b[u",
  };
  int64_t t = sim.clock.now_ms();
  for (int i = 0; i < 300; ++i) {
    std::string chunk;
    for (int n = rng() % 40; n > 0; --n) {
      // About half of the additions are listed sequences and the rest single random bytes, so
      // sequences also get cut short and run into each other.
      if (rng() % 2)
        chunk += pieces[rng() % std::size(pieces)];
      else
        chunk.push_back(static_cast<char>(rng() & 0xFF));
    }
    sim.peer.arrive_at(t += rng() % 20, chunk);
    if (rng() % 25 == 0) sim.keys.key(rng() % 2 ? ALT_E : UP, t);
  }
  // An OSC and a DCS that never end, then a cancel and the text that must show.
  sim.peer.arrive_at(t + 1, "\x1b]2;" + std::string(200000, 'x'));
  sim.peer.arrive_at(t + 2, "\x1bP" + std::string(200000, 'y'));
  // CAN ends the open DCS, and ESC c then resets the screen and homes the cursor, which is why the
  // text is expected on row 1.
  sim.peer.arrive_at(t + 3, "\x18\x1b" "cstill here");
  EXPECT_EQ(sim.run_terminal(), std::nullopt);
  EXPECT_EQ(sim.row(1), "still here");
  EXPECT_EQ(sim.screen.row_text(25), help);
  EXPECT_EQ(sim.peer.unread(), 0u);
  // There are 300 chunks of at most 39 additions, and the limit allows 12 bytes for each. A cursor
  // report such as ESC [24;80R takes 8.
  EXPECT_LE(sim.peer.sent().size(), 300 * 40 * 12u);
}

}  // namespace
}  // namespace vox
