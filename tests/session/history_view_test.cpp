// The history view in the running terminal: Shift-PgUp opens it on the newest page, the
// keys move through it and search it, q and Esc give back the live screen at once, and
// text that arrives meanwhile reaches the screen underneath and the history.
#include <gtest/gtest.h>

#include <string>

#include "session/history_view.h"
#include "sim/terminal_fixture.h"

namespace vox {
namespace {

using sim::TerminalSim;
using namespace keycode;

// "line 1" to "line N", each ending in CR LF.
std::string lines(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + "\r\n";
  return s;
}

// A terminal that has shown 100 lines: 77 of them scrolled off (lines 1-77; 78-100 and an
// empty row are on the screen).
struct Scrolled : TerminalSim {
  Scrolled() {
    peer.arrive(lines(1, 100));
    run_terminal();
  }
  void keys_then_run(const std::string& typed) {
    keys.type(typed);
    run_terminal();
  }
  void key_then_run(int code) {
    keys.key(code);
    run_terminal();
  }
};

TEST(HistoryView, OpensOnTheNewestPageAndGivesTheLiveScreenBack) {
  Scrolled s;
  ASSERT_EQ(s.prog.history.size(), 77u);
  const std::string live = s.screen_text();
  s.key_then_run(SHIFT_PG_UP);
  EXPECT_TRUE(history_view_open(s.prog));
  EXPECT_EQ(s.row(1), "line 54");
  EXPECT_EQ(s.row(24), "line 77");
  EXPECT_EQ(s.row(25), " line 54 of 77" + std::string(58, ' ') + "q: back");
  EXPECT_FALSE(s.screen.cursor_visible());
  s.keys_then_run("q");
  EXPECT_FALSE(history_view_open(s.prog));
  EXPECT_EQ(s.screen_text(), live);
  // Esc leaves as well, and nothing of either went to the line.
  s.key_then_run(SHIFT_PG_UP);
  s.keys_then_run("\x1b");
  EXPECT_EQ(s.screen_text(), live);
  EXPECT_EQ(s.peer.sent(), "");
}

TEST(HistoryView, PagesLinesAndEnds) {
  Scrolled s;
  s.key_then_run(SHIFT_PG_UP);
  struct Step {
    std::string keys;  // typed, or one extended key when code is set
    int code;
    const char* row1;
  } steps[] = {
      {"", PG_UP, "line 30"}, {"", UP, "line 29"},  {"", DOWN, "line 30"}, {"", HOME, "line 1"},
      {"", UP, "line 1"},     {"", PG_DN, "line 25"}, {"G", 0, "line 54"},  {"", DOWN, "line 54"},
      {"g", 0, "line 1"},     {"", END, "line 54"},   {"", SHIFT_PG_UP, "line 30"},
  };
  for (const Step& st : steps) {
    if (st.code)
      s.key_then_run(st.code);
    else
      s.keys_then_run(st.keys);
    EXPECT_EQ(s.row(1), st.row1) << st.keys << st.code;
  }
  EXPECT_TRUE(s.row(25).starts_with(" line 30 of 77 "));
}

TEST(HistoryView, SearchesBothWaysHighlightsAndSaysWhatItFound) {
  Scrolled s;
  s.key_then_run(SHIFT_PG_UP);  // lines 54-77
  s.keys_then_run("?line 1");
  EXPECT_EQ(s.row(25), "?line 1");
  EXPECT_TRUE(s.screen.cursor_visible());
  s.keys_then_run("\r");
  // Backward from the bottom of the page: line 19 is the nearest "line 1" above it.
  EXPECT_EQ(s.row(1), "line 7");
  EXPECT_EQ(s.row(13), "line 19");
  EXPECT_EQ(s.row(25), " line 7 of 77   ?line 1" + std::string(49, ' ') + "q: back");
  // Every match on the page shows reversed (line 10 to line 19, "line 1" of each), the
  // rest of the row as it was.
  EXPECT_EQ(s.screen.cell(13, 1).fg, 0);
  EXPECT_EQ(s.screen.cell(13, 1).bg, 7);
  EXPECT_EQ(s.screen.cell(13, 6).fg, 0);
  EXPECT_EQ(s.screen.cell(13, 7).fg, 7);
  EXPECT_EQ(s.screen.cell(4, 1).bg, 7);   // line 10
  EXPECT_EQ(s.screen.cell(3, 1).bg, 0);   // line 9: no match
  EXPECT_EQ(s.screen.cell(24, 1).bg, 0);  // line 30
  // n goes on the same way (back), N the other way; the page stays while they show.
  s.keys_then_run("n");
  EXPECT_EQ(s.row(1), "line 7");
  s.keys_then_run("nnnnnnnnn");  // 17 down to 10, then line 1, which the page moves to
  EXPECT_EQ(s.row(1), "line 1");
  s.keys_then_run("n");  // nothing before line 1: round to the newest, line 19
  EXPECT_TRUE(s.row(25).find("went round to the newest") != std::string::npos) << s.row(25);
  s.keys_then_run("N");  // from line 19 on: round to line 1
  EXPECT_TRUE(s.row(25).find("went round to the oldest") != std::string::npos) << s.row(25);
  EXPECT_EQ(s.row(1), "line 1");

  s.keys_then_run("/nothing like it\r");
  EXPECT_TRUE(s.row(25).find("/nothing like it   not found") != std::string::npos) << s.row(25);
  s.keys_then_run("/~^line 7[0-9]$\r");  // a regular expression: lines 70-77
  EXPECT_TRUE(s.row(25).find("/~^line 7[0-9]$") != std::string::npos) << s.row(25);
  s.keys_then_run("/~line [\r");
  EXPECT_TRUE(s.row(25).find("bad expression") != std::string::npos) << s.row(25);
}

TEST(HistoryView, ASearchGoesRoundAndSaysSo) {
  Scrolled s;
  s.key_then_run(SHIFT_PG_UP);
  s.keys_then_run("/line 2\r");  // forward from line 54: nothing after, round to line 2
  EXPECT_TRUE(s.row(25).find("went round to the oldest") != std::string::npos) << s.row(25);
  EXPECT_EQ(s.row(1), "line 1");
  EXPECT_EQ(s.screen.cell(2, 1).bg, 7);  // line 2, reversed
  s.keys_then_run("n");
  EXPECT_EQ(s.row(25).find("went round"), std::string::npos);
}

TEST(HistoryView, TextArrivingMeanwhileGoesUnderneathAndIntoTheHistory) {
  Scrolled s;
  s.key_then_run(SHIFT_PG_UP);
  s.peer.arrive(lines(101, 110));
  s.run_terminal();
  // The page stays where it was; the history grew by the ten lines that scrolled off.
  EXPECT_EQ(s.row(1), "line 54");
  EXPECT_EQ(s.prog.history.size(), 87u);
  EXPECT_EQ(s.prog.history.text(86), "line 87");
  EXPECT_TRUE(s.row(25).starts_with(" line 54 of 87 "));
  s.keys_then_run("q");
  EXPECT_EQ(s.row(1), "line 88");
  EXPECT_EQ(s.row(23), "line 110");
}

TEST(HistoryView, ABurstWhileItIsOpenIsPacedAsAlways) {
  Scrolled s;
  s.key_then_run(SHIFT_PG_UP);
  s.peer.arrive(std::string(5000, 'x'));
  s.run_terminal();
  EXPECT_EQ(s.peer.sent(), "\x13\x11");  // XOFF while the buffer was nearly full, then XON
  EXPECT_EQ(s.row(1), "line 54");
  s.keys_then_run("q");
  EXPECT_EQ(s.row(23), std::string(80, 'x'));
}

TEST(HistoryView, WithNoHistoryItSaysSo) {
  TerminalSim s;
  s.prog.run.scrollback = 0;
  s.keys.key(SHIFT_PG_UP);
  s.run_terminal();
  EXPECT_TRUE(s.row(25).starts_with(" No history is kept (--scrollback 0)"));
  EXPECT_EQ(s.row(1), "");
}

}  // namespace
}  // namespace vox

namespace vox {
namespace {

// In the ANSI mode the engine goes on drawing on the live screen underneath, rows it
// scrolls off the main screen reach the history, and q gives back what it drew.
TEST(HistoryViewAnsi, TheEngineDrawsUnderneathAndQGivesItBack) {
  TerminalSim s;
  s.prog.st.terminal.emulation = Emulation::Ansi;
  std::string text;
  for (int i = 1; i <= 40; ++i) text += "\x1b[1;31mred " + std::to_string(i) + "\x1b[0m\r\n";
  s.peer.arrive(text);
  s.run_terminal();
  ASSERT_EQ(s.prog.history.size(), 17u);  // rows 1-23 hold red 18 to red 40
  s.keys.key(SHIFT_PG_UP);
  s.run_terminal();
  EXPECT_EQ(s.row(1), "red 1");
  EXPECT_EQ(s.screen.cell(1, 1).fg, 12);  // bright red, as it was
  s.peer.arrive("\x1b[2J\x1b[Hcleared by the remote");
  s.run_terminal();
  EXPECT_EQ(s.row(1), "red 1");
  s.keys.type("q");
  s.run_terminal();
  EXPECT_EQ(s.row(1), "cleared by the remote");
  EXPECT_EQ(s.row(2), "");
  // A window left up (the command summary) closes on Shift-PgUp, which opens the view.
  s.keys.key(HOME);
  s.run_terminal();
  ASSERT_TRUE(s.shows("COMMAND SUMMARY"));
  s.keys.key(SHIFT_PG_UP);
  s.run_terminal();
  EXPECT_EQ(s.row(1), "red 1");
  s.keys.type("\x1b");
  s.run_terminal();
  EXPECT_EQ(s.row(1), "cleared by the remote");
}

}  // namespace
}  // namespace vox

namespace vox {
namespace {

// A command's window in the ANSI mode is the program's, not the remote's: what scrolls off
// it is not kept, and the history goes on with the remote's rows once it closes.
TEST(HistoryViewAnsi, WhatScrollsOffACommandsWindowIsNotKept) {
  TerminalSim s;
  s.prog.st.terminal.emulation = Emulation::Ansi;
  s.peer.arrive(lines(1, 30));
  s.run_terminal();
  ASSERT_EQ(s.prog.history.size(), 7u);
  s.keys.key(ALT_E);  // "===ECHO ON===" and the notice, printed at the bottom of the window
  s.run_terminal();
  ASSERT_TRUE(s.shows("===ECHO ON==="));
  EXPECT_EQ(s.prog.history.size(), 7u);
  s.keys.type("\x1b");  // the window closes
  s.run_terminal();
  s.peer.arrive("line 31\r\n");
  s.run_terminal();
  ASSERT_EQ(s.prog.history.size(), 8u);
  EXPECT_EQ(s.prog.history.text(7), "line 8");
}

}  // namespace
}  // namespace vox
