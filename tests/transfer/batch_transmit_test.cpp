#include "transfer/protocol_transfer.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/constants.h"
#include "sim/sim_platform.h"
#include "sim/terminal_fixture.h"
#include "transfer/protocols/zmodem_decoder.h"
#include "transfer/protocols/zmodem_header.h"

namespace vox {
namespace {

using sim::TerminalSim;

// A receiver that refuses at once: the screen must not claim the file went out, and the
// remote must not be told "end of file" when messages are on.
TEST(BatchTransmit, ARefusedBatchEndsAsATerminatedTransmission) {
  struct Case {
    Protocol protocol;
    const char* refusal;
    const char* says;
  };
  for (const Case& c : {Case{Protocol::Ymodem, "\x18\x18", "***Cancelled by Receiver"},
                        Case{Protocol::Zmodem, "\x18\x18\x18\x18\x18\x18\x18\x18", "***Cancelled by Receiver"}}) {
    SCOPED_TRACE(c.says);
    TerminalSim sim;
    Program& p = sim.prog;
    sim.dir.write("SEND.BIN", std::string(3000, 'x'));
    p.st.terminal.messages_on = true;
    p.st.transfer.transmit_file_name = "B:SEND.BIN";
    p.st.transfer.transmit_mode = TransmitMode::Xmodem;
    p.st.transfer.transmit_protocol = c.protocol;
    p.st.transfer.transmit_active = true;
    sim.peer.arrive_at(sim.clock.now_ms() + 200, c.refusal);
    batch_transmit(p);
    EXPECT_TRUE(sim.shows(c.says)) << sim.screen_text();
    EXPECT_TRUE(sim.shows("===TRANSMISSION OF FILE B:SEND.BIN TERMINATED===")) << sim.screen_text();
    EXPECT_FALSE(sim.shows("===END OF FILE"));
    EXPECT_EQ(sim.peer.sent().find("END OF FILE"), std::string::npos);
    EXPECT_FALSE(p.st.transfer.transmit_active);
  }
}

// A ZMODEM receiver that takes nothing: every file offered is skipped, and the sender is
// told so by name.
TEST(BatchTransmit, AFileTheReceiverSkipsIsNamed) {
  namespace zm = proto::zm;
  TerminalSim sim;
  Program& p = sim.prog;
  sim.dir.write("A.BIN", std::string(3000, 'a'));
  sim.dir.write("B.BIN", std::string(5000, 'b'));
  zm::Decoder heard;
  sim.peer.set_responder([&](std::string_view sent) {
    heard.push(sent);
    while (auto e = heard.next()) {
      auto answer = [&](const zm::Header& h) { sim.peer.arrive_at(sim.clock.now_ms() + 30, zm::encode_hex_header(h)); };
      if (e->kind == zm::Event::Head && e->header.type == zm::ZRQINIT) answer(zm::Header::with_flags(zm::ZRINIT, zm::CANFC32 | zm::CANFDX | zm::CANOVIO));
      if (e->kind == zm::Event::Data) answer(zm::Header::with_pos(zm::ZSKIP, 0));  // the ZFILE's name and length
      if (e->kind == zm::Event::Head && e->header.type == zm::ZFIN) answer(zm::Header::with_pos(zm::ZFIN, 0));
    }
  });
  p.st.transfer.transmit_file_name = "B:?.BIN";
  p.st.transfer.transmit_mode = TransmitMode::Xmodem;
  p.st.transfer.transmit_protocol = Protocol::Zmodem;
  p.st.transfer.transmit_active = true;
  batch_transmit(p);
  EXPECT_TRUE(sim.shows("***A.BIN skipped by the receiver")) << sim.screen_text();
  EXPECT_TRUE(sim.shows("***B.BIN skipped by the receiver"));
  EXPECT_TRUE(sim.shows("***0 file(s) sent, 2 skipped"));
  EXPECT_TRUE(sim.shows("===END OF FILE B:?.BIN==="));
}

}  // namespace
}  // namespace vox
