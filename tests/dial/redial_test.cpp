#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/constants.h"
#include "sim/screen_frames.h"
#include "sim/shown_texts.h"
#include "sim/terminal_fixture.h"

namespace vox {
namespace {

const std::string DIAL = "ATDT5551234\r";
const std::string NAME = "THE BOARD               ";  // a name field keeps its 24 characters

int seconds_of(const std::string& hhmmss) {
  return std::stoi(hhmmss.substr(0, 2)) * 3600 + std::stoi(hhmmss.substr(3, 2)) * 60 + std::stoi(hhmmss.substr(6, 2));
}

struct Redial : sim::TerminalFixture {
  struct Send {
    int64_t at;
    std::string bytes;
  };
  // Each dial line is echoed at once and answered by the next reply, delay ms later; a dial
  // with no reply left gets only its echo.
  struct Reply {
    int64_t delay;
    std::string text;
  };
  std::vector<Reply> replies;
  bool echo = true;
  std::vector<Send> sends;
  std::size_t dials = 0;

  void SetUp() override {
    TerminalFixture::SetUp();
    p.st.dial.dial_command = "ATDT";
    p.st.dial.last_dial_number = "5551234";
    p.st.dial.last_dial_name = NAME;
    sim.peer.set_responder([this](std::string_view sent) {
      const int64_t now = sim.clock.now_ms();
      sends.push_back({now, std::string(sent)});
      if (sent.substr(0, 4) != "ATDT") return;
      if (echo) sim.peer.arrive(sent);
      if (dials < replies.size()) sim.peer.arrive_at(now + replies[dials].delay, replies[dials].text);
      ++dials;
    });
  }
  int64_t later(int64_t ms) { return sim::later(sim, ms); }
  std::string frame_row(const std::string& text, int r) const { return sim::frame_row(sim, text, r); }
  std::vector<std::string> sent_texts() const {
    std::vector<std::string> out;
    for (const Send& s : sends) out.push_back(s.bytes);
    return out;
  }
  // Time from the first dial to the "A" that recycled the pass; -1 when there was none.
  int64_t recycled_after() const {
    if (sends.size() < 2 || sends[1].bytes != "A\r") return -1;
    return sends[1].at - sends[0].at;
  }
  static int64_t turns(int n) { return n * (ticks_to_ms(18.5) + ticks_to_ms(1)); }
  // Alt-Q now; keys scripted afterwards come later.
  void alt_q() { sim.keys.key(keycode::ALT_Q); }
  void run() { sim.run_terminal(); }
};

TEST_F(Redial, BusyThenConnectAlarmsUntilAKeyAndResumesTheTerminal) {
  alt_q();
  replies = {{3000, "\r\nBUSY\r\n"}, {3000, "\r\nCONNECT 300\r\n"}};
  // The key that stops the alarm, well after the connection.
  sim.keys.type("x", later(20000));
  sim.peer.arrive_at(later(25000), "Welcome\r\n");
  const int opens = static_cast<int>(sim.peer.opens().size());
  run();

  EXPECT_EQ(sent_texts(), (std::vector<std::string>{DIAL, DIAL}));  // the key was not sent
  EXPECT_EQ(static_cast<int>(sim.peer.opens().size()), opens);      // a failed try does not reopen
  // The first pass saw the echo, then BUSY.
  EXPECT_EQ(frame_row("LINE BUSY", 2).substr(0, 53), "  ** DIALING: ATDT5551234" + std::string(28, ' '));
  EXPECT_EQ(frame_row("LINE BUSY", 3).substr(0, 27), "  ** COM PARAMS: 300,E,7,1,");
  EXPECT_EQ(frame_row("LINE BUSY", 4).substr(0, 38), "  ** DISCONNECT DELAY PERIOD IS:  20  ");
  EXPECT_EQ(frame_row("LINE BUSY", 5).substr(0, 33), "  *** LINE BUSY OR NO CARRIER ***");
  EXPECT_EQ(frame_row("LINE BUSY", 22).substr(0, 49), "   THIS IS TRY #:  1   ELAPSED TIME THIS PASS  1 ");
  // The second connected.
  const std::string banner = "  <<<  CONNECTED WITH " + NAME + "  >>>";
  EXPECT_EQ(frame_row("CONNECTED WITH", 12), std::string(14, ' ') + banner + std::string(80 - 14 - banner.size(), ' '));
  EXPECT_EQ(frame_row("CONNECTED WITH", 25).substr(1, 55), " REMOTE COMPUTER ON LINE *** HIT ANY KEY TO PROCEED ***");
  EXPECT_EQ(frame_row("CONNECTED WITH", 22).substr(0, 49), "   THIS IS TRY #:  2   ELAPSED TIME THIS PASS  1 ");
  // The call started when the connection was seen: after the second dial, before the key.
  const int start = seconds_of(p.st.dial.call_start_time);
  EXPECT_GE(start, seconds_of(frame_row("CONNECTED WITH", 1).substr(72, 8)));
  EXPECT_LE(start, seconds_of(frame_row("CONNECTED WITH", 1).substr(72, 8)) + 5);
  // Terminal mode: a clear screen with the help line, and received text shows.
  EXPECT_EQ(sim.row(1), "Welcome");
  EXPECT_EQ(sim.row(25), sim::HELP_ROW);
  EXPECT_TRUE(sim.screen.cursor_visible());
}

TEST_F(Redial, TextRightBehindConnectIsShownInTheTerminal) {
  alt_q();
  replies = {{3000, "\r\nCONNECT 300\r\nWelcome to the board\r\n"}};
  sim.keys.type("x", later(20000));
  run();
  EXPECT_EQ(sim.row(1), "Welcome to the board");
}

TEST_F(Redial, PassScreenShowsTheNameTimesAndHint) {
  alt_q();
  sim.keys.type(" ", later(5000));
  run();
  const std::string row1 = frame_row("THIS IS TRY", 1);
  EXPECT_EQ(row1.substr(0, 44), "  ===REDIALING " + NAME + std::string(5, ' '));
  EXPECT_EQ(row1.substr(44, 28), "Time at Start of This Pass: ");
  EXPECT_EQ(row1.substr(72, 8), "00:16:40");  // the virtual clock's first second
  EXPECT_EQ(frame_row("THIS IS TRY", 2).substr(53), "Redial Started at: 00:16:40");
  EXPECT_EQ(frame_row("THIS IS TRY", 20).substr(0, 78),
            "   To change disconnect delay time press ] after '**  DIALING:' appears above.");
  EXPECT_EQ(frame_row("THIS IS TRY", 25).substr(0, 69),
            "\x10  Redialing...  *** HIT R TO RECYCLE. HIT SPACE BAR TO TERMINATE ***");
}

TEST_F(Redial, SpaceTerminatesWithAnAWithoutLineEnd) {
  alt_q();
  sim.keys.type(" ", later(5000));
  const int opens = static_cast<int>(sim.peer.opens().size());
  run();
  EXPECT_EQ(sent_texts(), (std::vector<std::string>{DIAL, "A"}));
  EXPECT_EQ(static_cast<int>(sim.peer.opens().size()), opens);
  EXPECT_EQ(sim.row(1), "===REDIAL TERMINATED...Back in Terminal Mode ===");
  EXPECT_EQ(sim.row(2), sim::PROCEED);
  EXPECT_EQ(sim.row(25), sim::HELP_ROW);
  EXPECT_TRUE(sim.screen.cursor_visible());
  EXPECT_EQ(p.st.dial.call_start_time, "--");
}

TEST_F(Redial, RecycleAbortsReopensTheLineAndStartsTheNextTry) {
  alt_q();
  sim.keys.type("r", later(5000));
  sim.keys.type(" ", later(15000));
  const int opens = static_cast<int>(sim.peer.opens().size());
  const int closes = sim.peer.closes();
  run();
  EXPECT_EQ(sent_texts(), (std::vector<std::string>{DIAL, "A\r", DIAL, "A"}));
  EXPECT_EQ(static_cast<int>(sim.peer.opens().size()), opens + 1);
  EXPECT_EQ(sim.peer.closes(), closes + 1);
  EXPECT_EQ(sim.peer.opens().back().speed, 300);
  // The work area was cleared for the new pass, which shows its own dialing details.
  EXPECT_EQ(frame_row("TRY #:  2 ", 5).substr(0, 40), std::string(40, ' '));
  EXPECT_EQ(frame_row("TRY #:  2 ", 2).substr(0, 25), "  ** DIALING: ATDT5551234");
}

TEST_F(Redial, DelayExpiryRecyclesAfterTheDelayInTurns) {
  alt_q();
  echo = false;  // a modem that says nothing: the notices start at row 2
  p.st.applied.redial_delay = 3;
  sim.keys.type(" ", later(12000));
  run();
  // The wait after the dial, then three turns of 18.5 ticks and the tick after each pause.
  EXPECT_EQ(recycled_after(), ticks_to_ms(40) + turns(3));
  EXPECT_EQ(frame_row("DELAY PERIOD EXPIRED", 2).substr(0, 28), "  ** DELAY PERIOD EXPIRED **");
  EXPECT_EQ(frame_row("DELAY PERIOD EXPIRED", 22).substr(0, 49), "   THIS IS TRY #:  1   ELAPSED TIME THIS PASS  2 ");
}

TEST_F(Redial, WaitAfterTheDialGrowsWithCommasAndShrinksWithSpeed) {
  struct Case {
    const char* number;
    const char* baud;
    double ticks;
  };
  for (const Case& c : {Case{"5551234", "300", 40}, Case{"9,,5551234", "300", 40 + 76},
                        Case{"5551234", "1200", 10}}) {
    SCOPED_TRACE(c.number);
    sends.clear();
    p.st.dial.last_dial_number = c.number;
    p.st.applied.baud_rate = c.baud;
    alt_q();
    // R during the wait is read by the first turn.
    sim.keys.type("R", later(100));
    sim.keys.type(" ", later(20000));
    run();
    EXPECT_EQ(recycled_after(), ticks_to_ms(c.ticks));
  }
}

TEST_F(Redial, TypedDelaysAreAtLeastTenAndEmptyMeansTheSetting) {
  struct Case {
    const char* typed;
    const char* retyped;  // after a refusal, a second later
    const char* shown;
  };
  for (const Case& c : {Case{"5\r", "", " 10 "}, Case{"45\r", "", " 45 "}, Case{"\r", "", " 20 "},
                        Case{"0\r", "", " 20 "}, Case{"abc\r", "30\r", " 30 "}}) {
    SCOPED_TRACE(c.typed);
    sim.waiter.frames.clear();
    // The echo comes late, so the details show the delay typed before.
    sim.peer.set_responder([this](std::string_view sent) {
      sends.push_back({sim.clock.now_ms(), std::string(sent)});
      if (sent.substr(0, 4) == "ATDT") sim.peer.arrive_at(sim.clock.now_ms() + 6000, sent);
    });
    alt_q();
    sim.keys.type("]", later(100));
    sim.keys.type(c.typed, later(200));
    if (*c.retyped) sim.keys.type(c.retyped, later(3500));
    sim.keys.type(" ", later(9000));
    run();
    EXPECT_EQ(frame_row("DISCONNECT DELAY", 4).substr(0, 38), std::string("  ** DISCONNECT DELAY PERIOD IS: ") + c.shown + " ");
    EXPECT_EQ(frame_row("DISCONNECT DELAY", 13), std::string(80, ' '));
    EXPECT_EQ(frame_row("DISCONNECT DELAY", 14), std::string(80, ' '));
    if (*c.retyped) {
      EXPECT_EQ(frame_row("?Redo from start", 14).substr(0, 16), "?Redo from start");
      EXPECT_EQ(frame_row("?Redo from start", 13).substr(0, 57),
                "GIVE NEW DELAY IN SECONDS (10 sec. minimum  cr=default)? ");
    }
  }
}

TEST_F(Redial, ADelayBelowTheTurnsCountedEndsThePassAtTheNextTurn) {
  alt_q();
  echo = false;
  // Twelve turns in, the delay becomes ten: the thirteenth turn still counts, the next ends the pass.
  sim.keys.type("]", later(ticks_to_ms(40) + turns(11) + 100));
  sim.keys.type("10\r", later(ticks_to_ms(40) + turns(11) + 200));
  sim.keys.type(" ", later(60000));
  run();
  EXPECT_EQ(recycled_after(), ticks_to_ms(40) + turns(13));
  EXPECT_EQ(frame_row("DELAY PERIOD EXPIRED", 22).substr(0, 50), "   THIS IS TRY #:  1   ELAPSED TIME THIS PASS  12 ");
}

TEST_F(Redial, WhatCountsAsAConnection) {
  struct Case {
    const char* prompt;
    const char* text;
    bool connects;
  };
  for (const Case& c : {Case{"CONNECT", "\r\nCONNECT 1200\r\nNO CARRIER\r\n", true},
                        Case{"CONNECT", "\r\nconnect\r\n", false},
                        Case{"", "\r\nRING\r\n", true}}) {
    SCOPED_TRACE(c.text);
    sends.clear();
    echo = false;
    replies = {{3000, c.text}};
    dials = 0;
    p.st.applied.connect_prompt = c.prompt;
    p.st.dial.call_start_time = "--";
    alt_q();
    sim.keys.type("x", later(8000));  // stops the alarm, or is dropped by the loop
    sim.keys.type(" ", later(9000));
    run();
    EXPECT_EQ(p.st.dial.call_start_time != "--", c.connects);
    EXPECT_EQ(sim.row(1) == "===REDIAL TERMINATED...Back in Terminal Mode ===", !c.connects);
  }
}

TEST_F(Redial, AfterAManualDialTheNameIsEmpty) {
  alt_q();
  p.st.dial.last_dial_name.clear();
  replies = {{2000, "CONNECT\r\n"}};
  sim.keys.type("x", later(10000));
  run();
  EXPECT_EQ(frame_row("CONNECTED WITH", 1).substr(0, 16), "  ===REDIALING  ");
  EXPECT_EQ(frame_row("CONNECTED WITH", 12).substr(14, 27), "  <<<  CONNECTED WITH   >>>");
}

TEST_F(Redial, KeysPressedDuringAPauseAreTakenOnePerTurn) {
  alt_q();
  // Three keys at once: the first turn drops "x", the second "y", the third recycles.
  sim.keys.type("xyR", later(100));
  sim.keys.type(" ", later(20000));
  run();
  EXPECT_EQ(recycled_after(), ticks_to_ms(40) + turns(2));
}

TEST_F(Redial, ALineErrorWhileReadingTheReplyShowsAnEmptyAlertAndCarriesOn) {
  alt_q();
  replies = {{3000, "\r\nCONNECT 300\r\n"}};
  sim.peer.fail_next_fetch(ERR_DEVICE_IO);
  sim.keys.type("x", later(12000));
  run();
  EXPECT_TRUE(sim.showed("<<>>"));
  EXPECT_NE(p.st.dial.call_start_time, "--");  // the pass went on and saw the connection
}

TEST_F(Redial, NothingToRedial) {
  alt_q();
  p.st.dial.last_dial_number.clear();
  run();
  EXPECT_EQ(sim.row(1), "(nothing to redial)");
  EXPECT_EQ(sim.row(2), sim::PROCEED);
  EXPECT_TRUE(sends.empty());
  EXPECT_EQ(sim.beeps(), 1);
}

}  // namespace
}  // namespace vox
