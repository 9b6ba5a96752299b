#include "transfer/protocol_transfer.h"

#include <gtest/gtest.h>

#include "core/constants.h"
#include "sim/screen_frames.h"
#include "sim/shown_texts.h"
#include "sim/terminal_fixture.h"
#include "transfer/text_receive.h"
#include "transfer/xmodem_block.h"

namespace vox {
namespace {

using sim::TerminalSim;

constexpr int64_t BLOCK_MS = 100;  // the far end takes this long to answer each request

// A YMODEM sender on the far end with one file of 1K blocks: block 0 on the receiver's 'C',
// the data blocks on its 'C' and ACKs, EOT twice, then the empty block 0 that ends the
// batch. With go_silent_after set it stops answering after that many data blocks, as a
// sender that was killed.
struct YmodemSenderPeer {
  YmodemSenderPeer(TerminalSim& s, std::string file) : sim(s), data(std::move(file)) {
    sim.peer.set_responder([this](std::string_view sent) {
      for (char c : sent) heard(c);
    });
  }
  TerminalSim& sim;
  std::string data;
  int go_silent_after = -1;
  enum class Stage { Header, HeaderSent, DataStart, Data, Eot, Eot2, End, EndSent, Done } stage = Stage::Header;
  int block = 0;  // the data block sent last

  void reply(const std::string& bytes) { sim.peer.arrive_at(sim.clock.now_ms() + BLOCK_MS, bytes); }
  std::string header() const {
    std::string h = "report.txt";
    h += '\0';
    h += std::to_string(data.size());
    return h;
  }
  void send_block() {
    if (block == go_silent_after) return;
    ++block;
    reply(build_crc_block(block, data.substr((block - 1) * 1024, 1024), true));
  }
  void heard(char c) {
    switch (stage) {
      case Stage::Header:
        if (c == 'C') reply(build_crc_block(0, header(), false)), stage = Stage::HeaderSent;
        break;
      case Stage::HeaderSent:
        if (c == ACK) stage = Stage::DataStart;
        break;
      case Stage::DataStart:
        if (c == 'C') send_block(), stage = Stage::Data;
        break;
      case Stage::Data:
        if (c != ACK) break;
        if (static_cast<std::size_t>(block) * 1024 < data.size()) {
          send_block();
        } else {
          reply(std::string(1, EOT));
          stage = Stage::Eot;
        }
        break;
      case Stage::Eot:
        if (c == NAK) reply(std::string(1, EOT)), stage = Stage::Eot2;
        break;
      case Stage::Eot2:
        if (c == ACK) stage = Stage::End;
        break;
      case Stage::End:
        if (c == 'C') reply(build_crc_block(0, "", false)), stage = Stage::EndSent;
        break;
      case Stage::EndSent:
        if (c == ACK) stage = Stage::Done;
        break;
      case Stage::Done:
        break;
    }
  }
};

void start_ymodem_receive(TerminalSim& s) {
  Program& p = s.prog;
  p.st.transfer.receive_file_name = "B:";
  p.st.transfer.last_receive_spec = "B:=Y";
  p.st.transfer.receive_mode = ReceiveMode::Xmodem;
  p.st.transfer.receive_protocol = Protocol::Ymodem;
  start_receive(p);
}

TEST(BatchReceive, AFinishedBatchEndsAsOneWithItsProgressOnRowTwentyFive) {
  TerminalSim s;
  std::string data(20 * 1024, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  YmodemSenderPeer peer(s, data);
  start_ymodem_receive(s);
  EXPECT_EQ(peer.stage, YmodemSenderPeer::Stage::Done);
  EXPECT_TRUE(s.dir.read("report.txt") == data);
  EXPECT_TRUE(s.shows("***End of Batch - verified")) << s.screen_text();
  EXPECT_TRUE(s.shows("===END OF BATCH: 1 FILE(S) RECEIVED===")) << s.screen_text();
  EXPECT_FALSE(s.shows("===RECEIPT OF FILE"));
  EXPECT_EQ(sim::frame_row(s, "3,072/", 25).substr(0, 49), "\x10 YMODEM B:report.txt  3,072/20,480 15%  errors 0");
  // Ten blocks a second, row 25 redrawn with the third, sixth, ninth and twelfth: once the
  // file has run a second, with the rate and the time left.
  EXPECT_EQ(sim::frame_row(s, "cps", 25),
            "\x10 YMODEM B:report.txt  12,288/20,480 60%  10,240 cps  errors 0  0:01 left" + std::string(5, ' ') +
                "\x11 ");
  EXPECT_EQ(s.row(25), sim::HELP_ROW);
}

// Every name taken: the file goes through and is dropped, and the batch's end counts it as
// skipped, not received.
TEST(BatchReceive, AFileWithNoFreeNameIsCountedAsSkipped) {
  TerminalSim s;
  s.dir.write("report.txt", "mine");
  for (int n = 1; n <= 999; ++n) s.dir.write("report-" + std::to_string(n) + ".txt", "");
  YmodemSenderPeer peer(s, std::string(3000, 'r'));
  start_ymodem_receive(s);
  EXPECT_EQ(peer.stage, YmodemSenderPeer::Stage::Done);
  EXPECT_TRUE(s.shows("***report.txt no free name for report.txt")) << s.screen_text();
  EXPECT_TRUE(s.shows("===END OF BATCH: 0 FILE(S) RECEIVED, 1 SKIPPED===")) << s.screen_text();
  EXPECT_EQ(s.dir.read("report.txt"), "mine");
}

TEST(BatchReceive, ADeadLineIsToldAsSuchWithWhatWasKept) {
  TerminalSim s;
  YmodemSenderPeer peer(s, std::string(20 * 1024, 'k'));
  peer.go_silent_after = 5;
  start_ymodem_receive(s);
  EXPECT_TRUE(s.shows("***No answer for 100 s - cancelled")) << s.screen_text();
  EXPECT_TRUE(s.shows("***Kept B:report.txt, 5,120 bytes")) << s.screen_text();
  EXPECT_FALSE(s.shows("***Too many errors"));
  EXPECT_FALSE(s.shows("***Cancelled by"));
  EXPECT_TRUE(s.shows("===RECEIPT OF FILE B: TERMINATED==="));
  EXPECT_TRUE(s.dir.read("report.txt") == std::string(5 * 1024, 'k'));
}

}  // namespace
}  // namespace vox
