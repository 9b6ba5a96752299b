#include "transfer/protocol_transfer.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/constants.h"
#include "sim/sim_platform.h"
#include "sim/terminal_fixture.h"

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

}  // namespace
}  // namespace vox
