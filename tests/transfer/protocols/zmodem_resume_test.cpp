// The ZMODEM receiver with the drives' store, against our sender on the simulated line:
// whatever file of the offered name is already there, and whether or not the sender offers
// to resume, only a partial file this program left is continued; every other file stays
// byte for byte as it was and the data arrives whole under a free name.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/files/temp_tree.h"
#include "transfer/protocols/dos_file_store.h"
#include "transfer/protocols/memory_files.h"
#include "transfer/protocols/zmodem.h"
#include "transfer/protocols/zmodem_sim.h"
#include "transfer/protocols/zmodem_stores.h"

namespace vox::proto {
namespace {

using sim::SimDuplex;
using test::MemoryStore;

std::string random_bytes(std::size_t n, unsigned seed) { return vox::test::pattern(n, seed); }

class ZmodemResume : public ::testing::Test {
 protected:
  ZmodemResume() : files_(DriveMap{{'C', tree_.root() + "/c"}}, 'C') { tree_.mkdir("c"); }

  struct Run {
    TransferResult received{};
    int files_done = 0;
    int64_t sent_bytes = 0;       // what the sender put on the line
    std::string resumed_at;       // the receiver's "resuming at" note, if any
    std::vector<std::string> notes;  // the store's, for the screen
  };

  // sz's side sends `data` as `name`; we receive into C: (where the state files live too).
  // cancel_after: the receiver's user cancels once that many bytes are in.
  Run download(const std::string& name, const std::string& data, bool offer_resume, int64_t cancel_after = -1,
               sim::Faults faults = {}) {
    MemoryStore from;
    from.to_send = {{name, data}};
    DosFileStore to(files_, "C:");
    ZmodemOptions sopt;
    sopt.offer_resume = offer_resume;
    Run r;
    int64_t got = 0;
    SimDuplex line(faults, sim::Faults{faults.rate, faults.seed + 100}, 100);  // slow enough to cancel half-way
    line.on_progress = [&](int end, const TransferProgress& p) {
      if (end != 1) return;
      got = p.bytes;
      if (p.note.rfind("resuming at", 0) == 0) r.resumed_at = p.note;
    };
    line.cancel = [&](int end, int64_t) { return end == 1 && cancel_after >= 0 && got >= cancel_after; };
    ZmodemStats st;
    EXPECT_TRUE(line.run([&](TransferLink& l) { (void)zmodem_send(l, from, sopt); },
                         [&](TransferLink& l) { r.received = zmodem_receive(l, to, {}, {}, &st); }));
    r.files_done = st.files_done;
    r.notes = to.notes();
    r.sent_bytes = line.stats(0).bytes;
    return r;
  }

  // Every file in C:, hidden ones too, with its bytes.
  std::map<std::string, std::string> drive() const {
    std::map<std::string, std::string> out;
    for (const std::string& n : tree_.names("c")) out[n] = tree_.read("c/" + n);
    return out;
  }

  vox::test::TempTree tree_;
  DosFiles files_;
};

enum class Existing { None, OwnPartial, UnrelatedShorter, UnrelatedSameLength, UnrelatedLonger, StateFile };

TEST_F(ZmodemResume, OnlyOurOwnPartialFileIsContinued) {
  const std::string data = random_bytes(120000, 7);
  const std::string old_short = std::string(5000, 'o');
  const std::string old_same = random_bytes(data.size(), 8);
  const std::string old_long = random_bytes(data.size() + 10, 9);
  const std::string defaults = "\"INITIALIII\"\r\n\"Baud rate\",\"300\"\r\n";
  for (Existing e : {Existing::None, Existing::OwnPartial, Existing::UnrelatedShorter, Existing::UnrelatedSameLength,
                     Existing::UnrelatedLonger, Existing::StateFile}) {
    for (bool resume : {true, false}) {
      SCOPED_TRACE("case " + std::to_string(static_cast<int>(e)) + (resume ? " resume offered" : " plain"));
      for (const std::string& n : tree_.names("c")) std::filesystem::remove(tree_.path("c/" + n));
      const std::string name = e == Existing::StateFile ? "voxline.def" : "data.bin";
      std::map<std::string, std::string> want;
      std::string partial;
      switch (e) {
        case Existing::None:
          want = {{"data.bin", data}};
          break;
        case Existing::OwnPartial: {
          // A download of the same file broken off by our user half-way.
          const Run first = download(name, data, resume, 50000);
          ASSERT_EQ(first.received, TransferResult::CancelledByUs);
          partial = tree_.read("c/data.bin");
          ASSERT_GE(partial.size(), 50000u);
          ASSERT_LT(partial.size(), data.size());
          ASSERT_EQ(partial, data.substr(0, partial.size()));
          ASSERT_TRUE(tree_.exists("c/.data.bin.resume"));
          if (resume) {
            want = {{"data.bin", data}};
          } else {  // a plain offer leaves the partial file resumable and saves a whole one
            want = {{"data.bin", partial}, {".data.bin.resume", tree_.read("c/.data.bin.resume")}, {"data-1.bin", data}};
          }
          break;
        }
        case Existing::UnrelatedShorter:
        case Existing::UnrelatedSameLength:
        case Existing::UnrelatedLonger: {
          const std::string& old = e == Existing::UnrelatedShorter ? old_short
                                   : e == Existing::UnrelatedSameLength ? old_same : old_long;
          tree_.write("c/data.bin", old);
          want = {{"data.bin", old}, {"data-1.bin", data}};
          break;
        }
        case Existing::StateFile:
          tree_.write("c/voxline.def", defaults);
          want = {{"voxline.def", defaults}, {"voxline-1.def", data}};
          break;
      }
      const Run r = download(name, data, resume);
      EXPECT_EQ(r.received, TransferResult::Done);
      EXPECT_EQ(r.files_done, 1);
      EXPECT_EQ(drive(), want);
      if (e == Existing::OwnPartial && resume) {
        EXPECT_EQ(r.resumed_at, "resuming at " + std::to_string(partial.size()));
        EXPECT_LT(r.sent_bytes, static_cast<int64_t>(data.size()));  // only the rest went
      } else {
        EXPECT_EQ(r.resumed_at, "");
      }
    }
  }
}

// The state files are never received into, also when they are not there yet: the program
// would take a received "VOXLINE.KEY" for its key file at the next start.
TEST_F(ZmodemResume, AStateFileNameIsNeverTakenEvenWhenMissing) {
  const Run r = download("VOXLINE.KEY", "not a key file", true);
  EXPECT_EQ(r.received, TransferResult::Done);
  EXPECT_EQ(drive(), (std::map<std::string, std::string>{{"VOXLINE-1.KEY", "not a key file"}}));
}

// A partial file that was changed after the download broke off is not ours any more, even
// when its size and date were put back.
TEST_F(ZmodemResume, APartialFileChangedSinceIsLeftAlone) {
  const std::string data = random_bytes(100000, 3);
  ASSERT_EQ(download("data.bin", data, true, 40000).received, TransferResult::CancelledByUs);
  std::string partial = tree_.read("c/data.bin");
  const FileStamp before = files_.stamp("C:data.bin");
  partial[100] ^= 0x55;
  tree_.write("c/data.bin", partial);
  struct timespec times[2] = {{0, UTIME_OMIT}, {before.mtime_ns / 1000000000, before.mtime_ns % 1000000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, tree_.path("c/data.bin").c_str(), times, 0), 0);
  ASSERT_EQ(files_.stamp("C:data.bin").mtime_ns, before.mtime_ns);

  const Run r = download("data.bin", data, true);
  EXPECT_EQ(r.received, TransferResult::Done);
  EXPECT_EQ(r.resumed_at, "");
  EXPECT_EQ(drive(), (std::map<std::string, std::string>{{"data.bin", partial}, {"data-1.bin", data}}));
}

// The sender's file has the name, length and date of the one we kept the start of, but other
// bytes there: the sender's CRC of that start tells, and nothing is appended to the wrong file.
TEST_F(ZmodemResume, AnotherFileUnderTheSameNameLengthAndDateIsTakenWhole) {
  const std::string data = random_bytes(100000, 3);
  ASSERT_EQ(download("data.bin", data, true, 40000).received, TransferResult::CancelledByUs);
  const std::string partial = tree_.read("c/data.bin");
  const std::string record = tree_.read("c/.data.bin.resume");
  std::string other = data;
  other[10] ^= 1;

  const Run r = download("data.bin", other, true);
  EXPECT_EQ(r.received, TransferResult::Done);
  EXPECT_EQ(r.resumed_at, "");
  EXPECT_EQ(drive(), (std::map<std::string, std::string>{
                         {"data.bin", partial}, {".data.bin.resume", record}, {"data-1.bin", other}}));
  EXPECT_EQ(r.notes, (std::vector<std::string>{"is not the file kept, saved as C:data-1.bin"}));
  // The file it came from still finishes it.
  const Run again = download("data.bin", data, true);
  EXPECT_EQ(again.resumed_at, "resuming at " + std::to_string(partial.size()));
  EXPECT_EQ(tree_.read("c/data.bin"), data);
}

// On a damaged line (the question and its answer damaged too) a resume still never gives a
// wrong file: a file reported received is exact, the kept start is never changed otherwise.
TEST_F(ZmodemResume, ADamagedLineNeverMakesAWrongFileOfTheKeptOne) {
  const std::string data = random_bytes(40000, 5);
  int resumed = 0;
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (const std::string& n : tree_.names("c")) std::filesystem::remove(tree_.path("c/" + n));
    ASSERT_EQ(download("data.bin", data, true, 15000).received, TransferResult::CancelledByUs);
    const std::string partial = tree_.read("c/data.bin");
    const Run r = download("data.bin", data, true, -1, sim::Faults{0.01, seed});
    for (const auto& [name, bytes] : drive()) {
      if (name == "data.bin" && r.received == TransferResult::Done) {
        EXPECT_EQ(bytes, r.resumed_at.empty() ? partial : data);
      } else if (name == "data.bin") {
        EXPECT_EQ(bytes.substr(0, partial.size()), partial);  // at most continued
      } else if (name == "data-1.bin" && r.received == TransferResult::Done) {
        EXPECT_EQ(bytes, data);
      }
    }
    if (r.received == TransferResult::Done && !r.resumed_at.empty()) ++resumed;
  }
  EXPECT_GE(resumed, 2);
}

}  // namespace
}  // namespace vox::proto
