/*
 * Tests capturing received text into a file, driven through the simulated terminal: keys start and
 * end the capture, the simulated peer delivers the text, and the checks read the file, the screen
 * and what was sent back. A capture file is expected to end in SUB within a whole 128-byte block,
 * which text_file() builds for comparison. The last test works on the append functions directly,
 * without a terminal.
 */
#include "transfer/text_receive.h"

#include <gtest/gtest.h>

#include "core/constants.h"
#include "sim/shown_texts.h"
#include "transfer/text_file.h"
#include "transfer/transfer_fixture.h"

namespace vox {
namespace {

using namespace sim;

// The bytes followed by the end mark, filled out to whole 128-byte blocks.
std::string text_file(const std::string& bytes) {
  std::string f = bytes + "\x1a";
  // The mark is counted before rounding up: 8 bytes and SUB make 9 and fill one block, 127 and SUB
  // fit exactly, 128 and SUB need 256.
  f.resize((f.size() + 127) / 128 * 128, '\0');
  return f;
}

struct TextReceive : TransferFixture {
  // Runs until the command has been handled, so whatever the peer sends afterwards falls into the
  // capture.
  void start_capture(const std::string& typed = "cap.txt") {
    command(keycode::ALT_R, typed + "\r");
    run();
  }
};

TEST_F(TextReceive, CapturesWhatArrivesUntilTheKeyEndsIt) {
  p.st.terminal.messages_on = true;
  start_capture();
  EXPECT_EQ(sent(), "\a\r===READY TO RECEIVE===\r");
  sim.peer.arrive("hello\r\nworld\a\x08!");
  run();
  EXPECT_EQ(sim.row(5), "hello");
  EXPECT_EQ(sim.row(6), "worl!");  // LF not shown, BS erases
  sim.keys.key(keycode::PG_DN);
  run();
  // The LF, BEL and BS are in the file; it ends with SUB in a whole block.
  EXPECT_EQ(sim.dir.read("CAP.TXT"), text_file("hello\r\nworld\a\x08!"));
  EXPECT_EQ(sim.row(7), "===RECEIPT OF FILE B:CAP.TXT TERMINATED===");
  EXPECT_EQ(sim.row(8), "");
  EXPECT_EQ(sim.screen.cursor_row(), 9);
  EXPECT_EQ(sim.row(25), sim::HELP_ROW);
  // sent() gathers everything since the start, so the first message appears again before the
  // second.
  EXPECT_EQ(sent(), "\a\r===READY TO RECEIVE===\r\a\r===FILE RECEIVED===\r");
  EXPECT_FALSE(p.st.transfer.receive_active);
  EXPECT_FALSE(p.capture);
  EXPECT_EQ(sim.peer.frames().back(), (SimLineBackend::FrameCall{'E', 7}));

  // With messages off the remote hears nothing.
  sim.peer.clear_sent();
  p.st.terminal.messages_on = false;
  start_capture();
  // The key that starts a capture also ends one that is running.
  sim.keys.key(keycode::ALT_R);
  run();
  EXPECT_EQ(sent(), "");
}

// The mark is looked for in the last 128-byte block only. When it is there, new text starts on top
// of it and whatever followed is dropped; when it is not, the file is filled with NULs to a whole
// block and the text starts after that. So "abcde" gets 123 NULs and "new" begins at offset 128,
// while an SUB in an earlier block is left alone as data.
TEST_F(TextReceive, ACaptureIntoAnExistingFileResumesAtItsEndMark) {
  struct Case {
    std::string name;
    std::string before;
    std::string after;
  };
  // 3 + 1 + 124 bytes: exactly one block, with the mark at offset 3, where "new" has to begin.
  const std::string junk = "old\x1a" + std::string(124, 'j');
  for (const Case& c : std::vector<Case>{
           {"ends in SUB", text_file("old text"), text_file("old textnew")},
           {"SUB mid-block, junk after", junk, text_file("oldnew")},
           {"a later block's SUB", std::string(128, 'a') + "\x1a" + std::string(127, 'z'),
            text_file(std::string(128, 'a') + "new")},
           {"no SUB, short", "abcde", "abcde" + std::string(123, '\0') + text_file("new")},
           {"no SUB, whole block", std::string(128, 'b'), std::string(128, 'b') + text_file("new")},
           {"SUB only in an earlier block", "a\x1a" + std::string(126, 'q') + "tail",
            "a\x1a" + std::string(126, 'q') + "tail" + std::string(124, '\0') + text_file("new")},
       }) {
    SCOPED_TRACE(c.name);
    sim.dir.write("CAP.TXT", c.before);
    start_capture();
    sim.peer.arrive("new");
    // The key comes 100 ms later so that the text is captured before the capture ends.
    sim.keys.key(keycode::PG_DN, later(100));
    run();
    EXPECT_EQ(sim.dir.read("CAP.TXT"), c.after);
  }
}

TEST_F(TextReceive, StripPairsReachTheFileAndTheirNulsGo) {
  struct Case {
    int strip_count;
    std::string file;
  };
  // The explicit length of 5 is needed because the literal holds a NUL, at which a plain
  // conversion would stop after "a".
  for (const Case& c : std::vector<Case>{{0, text_file(std::string("a\0b\r\n", 5))}, {1, text_file("axb\r")}}) {
    SCOPED_TRACE(c.strip_count);
    // Emptied for each case, since a capture into an existing file would continue after the
    // previous text.
    sim.dir.write("CAP.TXT", "");
    p.st.applied.strip_count = c.strip_count;
    p.st.applied.strip_chars[0] = "\n";  // LF removed before the capture
    p.st.applied.replace_chars[0] = "";
    p.st.applied.strip_chars[1] = "\0";
    start_capture();
    sim.peer.arrive(std::string("a\0b\r\n", 5));
    run();
    sim.keys.key(keycode::PG_DN);
    run();
    EXPECT_EQ(sim.dir.read("CAP.TXT"), c.strip_count ? text_file("ab\r") : c.file);
  }
}

TEST_F(TextReceive, ADiskFullEndsTheCaptureAndKeepsWhatWasWritten) {
  p.st.terminal.messages_on = true;
  start_capture();
  sim.peer.arrive("first ");
  // Lets "first " reach the file before the failure is set up, so that only "second" meets it.
  run();
  sim.files.inject_failure(ERR_DISK_FULL);
  sim.peer.arrive("second");
  run();
  // The file is still closed properly after the failure: 6 bytes of text, SUB and 121 NULs.
  EXPECT_EQ(sim.dir.read("CAP.TXT"), text_file("first "));
  EXPECT_TRUE(sim.shows("===DISK IS FULL==="));
  EXPECT_TRUE(sim.shows("===RECEIPT OF FILE B:CAP.TXT TERMINATED==="));
  EXPECT_TRUE(sim.shows("second"));  // the text itself is still shown
  EXPECT_FALSE(p.st.transfer.receive_active);
  EXPECT_EQ(sent(), "\a\r===READY TO RECEIVE===\r\a\r===FILE RECEIVED===\r");

  // The terminal goes on; nothing more reaches the file.
  sim.peer.arrive("third");
  run();
  EXPECT_EQ(sim.dir.read("CAP.TXT"), text_file("first "));
  EXPECT_TRUE(sim.shows("third"));
}

TEST_F(TextReceive, AReceiveStartedDuringATransmitCapturesBetweenRecords) {
  // 400 bytes take more than three records of 128, which leaves gaps between records where the
  // second command can run.
  sim.dir.write("BIG.TXT", std::string(400, 'z') + "\x1a");
  command(keycode::ALT_T, "big.txt\r");
  sim.keys.key(keycode::ALT_R);
  sim.keys.type("cap.txt\r");
  run();
  EXPECT_EQ(sent(), std::string(400, 'z'));
  // The capture outlives the transmit, so the reply arriving after it is still written.
  EXPECT_TRUE(p.st.transfer.receive_active);
  sim.peer.arrive("reply");
  sim.keys.key(keycode::PG_DN, later(100));
  run();
  EXPECT_EQ(sim.dir.read("CAP.TXT"), text_file("reply"));
}

TEST(TextFileEndMark, TwoClosesLeaveOneEndMark) {
  Sim sim;
  AppendFile f;
  open_text_append(sim.files, f, "B:DUMP.TXT");
  f.write("one");
  close_text_append(f);
  // The second open must find the first mark and write over it; otherwise the SUB would stand
  // between "one" and "two".
  open_text_append(sim.files, f, "B:DUMP.TXT");
  f.write("two");
  close_text_append(f);
  EXPECT_EQ(sim.dir.read("DUMP.TXT"), text_file("onetwo"));
  // A close that cannot write its mark still closes the file.
  open_text_append(sim.files, f, "B:DUMP.TXT");
  // Set after the open, so the failure strikes the write of the mark inside the close.
  sim.files.inject_failure(ERR_DISK_FULL);
  EXPECT_THROW(close_text_append(f), DeviceError);
  EXPECT_FALSE(f.is_open());
}

}  // namespace
}  // namespace vox
