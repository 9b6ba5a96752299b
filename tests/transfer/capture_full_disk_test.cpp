// A text capture on a disk that fills up and stays full: the chunk that does not fit ends
// the receive, and the end mark that cannot be written either is not a second alarm.
#include <gtest/gtest.h>

#include "core/constants.h"
#include "core/failure.h"
#include "transfer/transfer_fixture.h"

namespace vox {
namespace {

using namespace sim;

int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct CaptureFullDisk : TransferFixture {};

TEST_F(CaptureFullDisk, TheFullDiskIsToldOnceAndTheFileIsClosed) {
  command(keycode::ALT_R, "cap.txt\r");
  run();
  sim.peer.arrive("first ");
  run();
  const int beeps_before = sim.beeps();
  // The chunk and then the end mark both find the disk full.
  sim.files.inject_failure(ERR_DISK_FULL, 2);
  sim.peer.arrive("second");
  run();
  EXPECT_EQ(occurrences(sim.screen_text(), "===DISK IS FULL==="), 1) << sim.screen_text();
  for (const std::string& f : sim.waiter.frames) EXPECT_LE(occurrences(f, "===DISK IS FULL==="), 1);
  EXPECT_TRUE(sim.shows("===RECEIPT OF FILE B:CAP.TXT TERMINATED==="));
  EXPECT_TRUE(sim.shows("second"));
  // One alarm for the full disk and one for the end of the receive.
  EXPECT_EQ(sim.beeps() - beeps_before, 2);
  EXPECT_FALSE(p.st.transfer.receive_active);
  EXPECT_EQ(p.capture, nullptr);
  // What fitted is kept; the mark that did not fit is missing.
  EXPECT_EQ(sim.dir.read("CAP.TXT"), "first ");

  // The terminal goes on, and a new capture on the freed disk works.
  sim.peer.arrive("third");
  run();
  EXPECT_TRUE(sim.shows("third"));
  EXPECT_EQ(sim.dir.read("CAP.TXT"), "first ");
}

// Any other failure of the close is still told.
TEST(CaptureCloseFailure, OtherFailuresOfTheCloseAreStillTold) {
  Sim sim;
  sim.run();
  sim.keys.key(keycode::ALT_R);
  sim.keys.type("cap.txt\r");
  sim.run_terminal();
  sim.peer.arrive("first ");
  sim.run_terminal();
  sim.files.inject_failure(ERR_WRITE_PROTECTED);
  sim.keys.key(keycode::PG_DN);
  sim.keys.type("k", later(sim, 1000));
  try {
    sim.run_terminal();
  } catch (const ResumeSignal& r) {
    EXPECT_EQ(r.where, Resume::StartupFromKeyFile);  // start-up's to resume from
  }
  EXPECT_TRUE(sim.showed("*** Can't read/write file in the default drive."));
  EXPECT_FALSE(sim.prog.st.transfer.receive_active);
}

}  // namespace
}  // namespace vox
