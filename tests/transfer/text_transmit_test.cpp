#include "transfer/text_transmit.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/constants.h"
#include "sim/shown_texts.h"
#include "transfer/transfer_fixture.h"

namespace vox {
namespace {

using namespace sim;

const std::string START_MARK = "\r0 '===START OF FILE===\a\r";
const std::string END_MARK = "65529 '===END OF FILE===\a\r";

struct TextTransmit : TransferFixture {
  // Types the transmit of a file with the option; keys scripted afterwards come after it.
  void start(const std::string& bytes, const std::string& option = "") {
    sim.dir.write("T.TXT", bytes);
    command(keycode::ALT_T, "t.txt" + option + "\r");
  }
  // Transmits it and runs until nothing is left to happen.
  void transmit(const std::string& bytes, const std::string& option = "") {
    start(bytes, option);
    run();
  }
};

TEST_F(TextTransmit, TextGoesOutInRecordsAndTheLastStopsAtTheEndMark) {
  p.st.terminal.messages_on = true;
  // Records of 128 bytes; the last (bytes 257 to 300) ends in SUB.
  const std::string file = std::string(128, 'a') + std::string(128, 'b') + std::string(43, 'c') + "\x1a";
  // XOFF before each full record pauses the transmit, so its progress can be seen.
  sim.peer.arrive(std::string(1, XOFF));
  start(file);
  sim.keys.key(keycode::ALT_O, later(1000));
  run();
  EXPECT_EQ(sent(), START_MARK + file.substr(0, 299) + END_MARK);
  // 300 baud: 1800 characters a minute, (300 - 128) / 1800 minutes still to go.
  EXPECT_EQ(frame_row(sim, "<<XOFF>>", 25).substr(0, 66),
            "\x10 Transmitting B:T.TXT (ALT-T or PgUp to Terminate)   min. remain:");
  EXPECT_EQ(frame_row(sim, "<<XOFF>>", 25).substr(73, 5), "  0.1");
  EXPECT_TRUE(sim.showed("<<XOFF>>"));
  EXPECT_TRUE(sim.shows("===END OF FILE B:T.TXT==="));
  EXPECT_EQ(sim.row(25), sim::HELP_ROW);  // no progress figure left behind
  EXPECT_FALSE(p.st.transfer.transmit_active);
  EXPECT_EQ(p.st.transfer.transmit_mode, TransmitMode::Text);
  EXPECT_FALSE(p.transmit_file);
  // Shown as it went, without the LFs; the terminal is back where the text ended.
  EXPECT_EQ(sim.row(5), std::string(80, 'a'));
  EXPECT_EQ(sim.peer.frames().back(), (SimLineBackend::FrameCall{'E', 7}));
}

TEST_F(TextTransmit, WithoutAnEndMarkTheLastRecordGoesOutWhole) {
  struct Case {
    std::string file;
    std::string sent;
  };
  for (const Case& c : std::vector<Case>{{"HELLO\r\nABC", "HELLO\r\nABC" + std::string(118, '\0')},
                                         {"", std::string(128, '\0')}}) {
    sim.peer.clear_sent();
    transmit(c.file);
    EXPECT_EQ(sent(), c.sent);
    EXPECT_FALSE(p.st.transfer.transmit_active);
  }
  EXPECT_FALSE(sim.shows("START OF FILE"));  // messages off: nothing but the file
}

TEST_F(TextTransmit, BinarySendsEveryByteToTheLengthOnAnEightBitLine) {
  std::string file;
  for (int i = 0; i < 256; ++i) file.push_back(static_cast<char>(i));
  transmit(file, "=b");
  EXPECT_EQ(sent(), file);
  EXPECT_TRUE(sim.shows("(sending file as binary...)"));
  EXPECT_FALSE(sim.shows("\x01\x02\x03"));  // nothing of the file is shown
  const std::vector<SimLineBackend::FrameCall> frames = {{'N', 8}, {'E', 7}};
  EXPECT_EQ(sim.peer.frames(), frames);

  sim.peer.clear_sent();
  sim.screen.clear();
  transmit("", "=b");
  EXPECT_EQ(sent(), "");
  EXPECT_TRUE(sim.shows("===END OF FILE B:T.TXT==="));
}

TEST_F(TextTransmit, PacedWaitsForThePromptAfterEachLine) {
  // The remote answers each line with its prompt, a little later.
  sim.peer.set_responder([&](std::string_view s) {
    if (!s.empty() && s.back() == '\r') sim.peer.arrive_at(later(500), "ok\r\n:");
  });
  const int64_t t0 = sim.clock.now_ms();
  transmit("A\r\nB\r\n\x1a", "=p:");
  EXPECT_EQ(sent(), "A\rB\r");  // the last record: no blank before CR, no LF
  EXPECT_GE(sim.clock.now_ms(), t0 + 1000);
  EXPECT_TRUE(sim.shows("ok"));  // what came back during the waits is shown

  // In the records before the last every CR goes out as a blank and a CR.
  sim.peer.clear_sent();
  sim.waiter.frames.clear();
  std::string file;
  while (file.size() < 200) file += "line\r\n";
  transmit(file + "\x1a", "=p:");
  // While the first record went out: (205 - 128) / 205 of the file still to send.
  EXPECT_EQ(frame_row(sim, "percent", 25).substr(73, 3), ".38");
  std::string want;
  for (std::size_t i = 0; i < 128; ++i) {
    if (file[i] == '\n') continue;
    want += file[i] == '\r' ? std::string(" \r") : std::string(1, file[i]);
  }
  for (std::size_t i = 128; i < file.size(); ++i)
    if (file[i] != '\n') want += file[i];
  EXPECT_EQ(sent(), want);
}

TEST_F(TextTransmit, PacedWithAnEmptyTextOnlyWaitsForTheLineToEmpty) {
  const int64_t t0 = sim.clock.now_ms();
  transmit("A\r\nB\r\n\x1a", "=p");
  EXPECT_EQ(sent(), "A\rB\r");
  EXPECT_EQ(sim.clock.now_ms(), t0);  // nothing came back and nothing was waited for
}

TEST_F(TextTransmit, AKeyThatEndsAPacingWaitRunsAndTheRecordGoesOn) {
  std::string file;
  while (file.size() < 300) file += "row\r\n";
  // No prompt ever comes back: the user's keys move the transmit on.
  start(file + "\x1a", "=p:");
  sim.keys.key(keycode::ALT_E, later(1000));  // a command between two lines
  for (int i = 0; i < 59; ++i) sim.keys.type(" ", later(2000 + i));  // the other 59 lines
  run();
  std::string want;
  for (std::size_t i = 0; i < file.size(); ++i) {
    if (file[i] == '\n') continue;
    want += file[i] == '\r' && i < 256 ? std::string(" \r") : std::string(1, file[i]);
  }
  EXPECT_EQ(sent(), want);  // nothing of the interrupted record is lost
  // The command's message stays; the transmit goes on below it.
  EXPECT_EQ(frame_row(sim, "===ECHO ON===", 7).substr(0, 13), "===ECHO ON===");
  EXPECT_EQ(frame_row(sim, "===ECHO ON===", 8).substr(0, 4), "row ");
  EXPECT_FALSE(p.st.transfer.transmit_active);
}

// The count stands at column 74 while it fits; a longer one moves left rather than reach
// column 80, which nothing on row 25 redraws (nor past it, which would scroll the text).
TEST(TextTransmitCount, AnXmodemTransmitShowsItsBlockCountWithinTheStatusLine) {
  struct Case {
    std::uintmax_t length;
    const char* columns_67_to_80;
  };
  const Case cases[] = {
      {129, ":       2   \x11 "},
      {9999ull * 128, ":       9999  "},
      {99999ull * 128, ":       99999 "},
      {30ull << 20, ":      245760 "},         // 30 MiB
      {2ull << 30, " 1.677722E+07 "},          // 2 GiB: 16,777,216 blocks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    TerminalSim sim;
    sim.dir.write("T.TXT", "");
    std::filesystem::resize_file(sim.dir.file("T.TXT"), c.length);  // sparse: no data is written
    sim.keys.key(keycode::ALT_T);
    sim.keys.type("t.txt=x\r");
    sim.keys.key(keycode::PG_UP, later(sim, 1000));
    sim.run_terminal();
    ASSERT_TRUE(sim.showed("# of blocks")) << sim.screen_text();
    EXPECT_EQ(frame_row(sim, "# of blocks", 25).substr(66), c.columns_67_to_80);
    EXPECT_TRUE(sim.shows("===TRANSMISSION OF FILE B:T.TXT TERMINATED==="));
    EXPECT_EQ(sim.row(25), sim::HELP_ROW);  // nothing left behind in column 80
  }
}

TEST_F(TextTransmit, XonInTheSameReadLeavesTheTransmitRunning) {
  sim.peer.arrive(std::string(1, XOFF) + std::string(1, XON));
  transmit(std::string(300, 'x') + "\x1a");
  EXPECT_EQ(sent(), std::string(300, 'x'));
  EXPECT_TRUE(sim.shows("<<XOFF>>"));
  EXPECT_EQ(sim.screen.cell(6, 49).fg, 15);  // the mark in hi_color
}

TEST_F(TextTransmit, AnXoffHoldsTheTransmitUntilXon) {
  sim.peer.arrive(std::string(1, XOFF));
  const int64_t t0 = sim.clock.now_ms();
  sim.peer.arrive_at(later(5000), std::string(1, XON));
  start(std::string(300, 'x') + "\x1a");
  sim.keys.key(keycode::PG_UP, later(100));  // not accepted while held
  run();
  EXPECT_EQ(sent(), std::string(300, 'x'));
  EXPECT_GE(sim.clock.now_ms(), t0 + 5000);
}

TEST_F(TextTransmit, PgUpTerminatesBetweenRecords) {
  p.st.terminal.messages_on = true;
  sim.dir.write("BIG.TXT", std::string(1000, 'z'));
  command(keycode::ALT_T, "big.txt\r");
  sim.keys.key(keycode::PG_UP);
  run();
  EXPECT_EQ(sent(), START_MARK + std::string(128, 'z') +
                        "\r===TRANSMISSION OF FILE  TERMINATED===    \a\r");
  EXPECT_TRUE(sim.shows("===TRANSMISSION OF FILE B:BIG.TXT TERMINATED==="));
  EXPECT_FALSE(p.st.transfer.transmit_active);
  EXPECT_FALSE(p.transmit_file);
  EXPECT_EQ(sim.row(25), sim::HELP_ROW);
}

TEST_F(TextTransmit, OtherCommandsRunBetweenRecordsAndTheTransmitGoesOn) {
  sim.dir.write("BIG.TXT", std::string(1000, 'z') + "\x1a");
  command(keycode::ALT_T, "big.txt\r");
  sim.keys.key(keycode::ALT_E);
  run();
  EXPECT_EQ(sent(), std::string(1000, 'z'));
  EXPECT_TRUE(sim.shows("===ECHO ON==="));
  EXPECT_TRUE(p.st.terminal.echo_on);
}

}  // namespace
}  // namespace vox
