#include "platform/files/record_file.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/files/append_file.h"
#include "temp_tree.h"

namespace vox {
namespace {

// A record of the files on disk, written out: a changed record size breaks every file kept.
constexpr int RECORD = 128;

using test::error_code_of;
using test::TempTree;

class RecordFileTest : public ::testing::Test {
 protected:
  TempTree tree;
  DosFiles files{{{'B', tree.root()}}, 'B'};
};

std::string record_of(char c) { return std::string(RECORD, c); }

TEST_F(RecordFileTest, RecordsRoundTripPaddedCutAndNumberedFromOne) {
  RecordFile f;
  f.open(files, "B:VOXLINE.KEY", true);
  f.write(1, record_of('a'));
  f.write(3, "short");                     // padded with NULs
  f.write(2, record_of('b') + "overflow"); // cut to one record
  EXPECT_EQ(f.record_count(), 3);
  EXPECT_EQ(f.read(1), record_of('a'));
  EXPECT_EQ(f.read(2), record_of('b'));
  EXPECT_EQ(f.read(3), "short" + std::string(RECORD - 5, '\0'));
  f.close();
  EXPECT_EQ(tree.read("VOXLINE.KEY").size(), 3u * RECORD);

  f.open(files, "b:voxline.key", false);  // found again in any case
  EXPECT_EQ(f.read(2), record_of('b'));
}

TEST_F(RecordFileTest, PastTheEndReadsAsNuls) {
  tree.write("PART.BIN", std::string(RECORD + 10, 'x'));
  RecordFile f;
  f.open(files, "B:PART.BIN", false);
  EXPECT_EQ(f.record_count(), 2);
  EXPECT_EQ(f.size_bytes(), RECORD + 10u);
  EXPECT_EQ(f.read(2), std::string(10, 'x') + std::string(RECORD - 10, '\0'));
  EXPECT_EQ(f.read(50), std::string(RECORD, '\0'));
  // Writing beyond the end leaves NUL records between.
  f.write(5, record_of('e'));
  EXPECT_EQ(f.record_count(), 5);
  EXPECT_EQ(f.read(4), std::string(RECORD, '\0'));
}

// The streaming forms: a span of bytes read in one piece (short only at the end, never
// padded) and several records written at once (the last padded), at the offsets the
// record-at-a-time forms use.
TEST_F(RecordFileTest, SpansReadAndRecordRunsWriteWhereSingleRecordsWould) {
  RecordFile f;
  f.create(files, "B:RUN.BIN");
  f.write_records(2, record_of('b') + record_of('c') + "tail");
  EXPECT_EQ(f.record_count(), 4);
  EXPECT_EQ(f.read(1), std::string(RECORD, '\0'));
  EXPECT_EQ(f.read(3), record_of('c'));
  EXPECT_EQ(f.read(4), "tail" + std::string(RECORD - 4, '\0'));
  f.write_records(1, "one");  // a single record is written as write() writes it
  EXPECT_EQ(f.read(1), "one" + std::string(RECORD - 3, '\0'));

  EXPECT_EQ(f.read_bytes(RECORD - 2, 4), std::string(2, '\0') + "bb");
  EXPECT_EQ(f.read_bytes(3 * RECORD, 10), "tail" + std::string(6, '\0'));
  EXPECT_EQ(f.read_bytes(4 * RECORD - 2, 10), std::string(2, '\0'));  // short at the end
  EXPECT_EQ(f.read_bytes(9 * RECORD, 10), "");

  files.inject_failure(ERR_DISK_FULL);
  EXPECT_EQ(error_code_of([&] { f.write_records(5, record_of('x') + record_of('y')); }), ERR_DISK_FULL);
  EXPECT_EQ(f.record_count(), 4);
}

TEST_F(RecordFileTest, CreateStartsEmptyAndOpenNeedsTheFile) {
  tree.write("OLD.BIN", std::string(3 * RECORD, 'o'));
  RecordFile f;
  f.create(files, "B:OLD.BIN");
  EXPECT_EQ(f.record_count(), 0);
  f.close();
  EXPECT_EQ(error_code_of([&] { f.open(files, "B:MISSING.BIN", false); }), ERR_FILE_NOT_FOUND);
  EXPECT_FALSE(tree.exists("MISSING.BIN"));
  EXPECT_EQ(error_code_of([&] { f.open(files, "Q:X.BIN", true); }), ERR_DISK_NOT_READY);
}

TEST_F(RecordFileTest, MisuseAndFailuresGiveTheirCodes) {
  RecordFile f;
  EXPECT_EQ(error_code_of([&] { f.read(1); }), ERR_BAD_FILE_NUMBER);
  EXPECT_EQ(error_code_of([&] { f.write(1, "x"); }), ERR_BAD_FILE_NUMBER);
  f.open(files, "B:R.BIN", true);
  EXPECT_EQ(error_code_of([&] { f.read(0); }), ERR_BAD_RECORD_NUMBER);
  EXPECT_EQ(error_code_of([&] { f.write(-1, "x"); }), ERR_BAD_RECORD_NUMBER);

  files.inject_failure(ERR_DISK_FULL);
  EXPECT_EQ(error_code_of([&] { f.write(1, "x"); }), ERR_DISK_FULL);
  f.write(1, "x");

  test::FileSizeLimit limit(RECORD * 2);
  EXPECT_EQ(error_code_of([&] { f.write(10, "x"); }), ERR_DISK_FULL);
}

TEST_F(RecordFileTest, ClosingOnDestructionKeepsData) {
  {
    RecordFile f;
    f.open(files, "B:D.BIN", true);
    f.write(1, "kept");
  }
  EXPECT_EQ(tree.read("D.BIN").substr(0, 4), "kept");
}

// Gathered writes (what a transfer receiving a file uses): whatever is asked of the file
// in between sees what was written, and the write that fails is the same one that fails
// when every record goes straight to the file.
TEST_F(RecordFileTest, GatheredWritesAreSeenAtOnceAndLandWhole) {
  RecordFile f;
  f.create(files, "B:GOT.BIN");
  f.gather_writes();
  std::string expect;
  for (int n = 1; n <= 300; ++n) {
    const std::string r = record_of(static_cast<char>('a' + n % 26));
    f.write(n, r);
    expect += r;
    if (n == 40) {
      EXPECT_EQ(f.read(40), r);
      EXPECT_EQ(f.size_bytes(), 40u * RECORD);
    }
  }
  f.write_records(301, record_of('x') + "tail");  // a run of records, the last padded
  expect += record_of('x') + "tail" + std::string(RECORD - 4, '\0');
  f.write(7, record_of('!'));  // out of sequence: what is held goes first
  expect.replace(6 * RECORD, RECORD, record_of('!'));
  f.write(303, "end");
  expect += "end" + std::string(RECORD - 3, '\0');
  EXPECT_EQ(f.read_bytes(0, expect.size()), expect);
  f.close();
  EXPECT_EQ(tree.read("GOT.BIN"), expect);
  // The space set aside past the end is given back.
  struct stat st;
  ASSERT_EQ(::stat(tree.path("GOT.BIN").c_str(), &st), 0);
  EXPECT_LT(st.st_blocks * 512, static_cast<long long>(expect.size()) + 16 * 1024);

  {
    RecordFile g;  // held records are written when the object goes
    g.create(files, "B:LEFT.BIN");
    g.gather_writes();
    g.write(1, "kept");
  }
  EXPECT_EQ(tree.read("LEFT.BIN").substr(0, 4), "kept");
}

TEST_F(RecordFileTest, AGatheringFileMovedIntoAnotherGoesOnGathering) {
  RecordFile f;
  f.create(files, "B:MOVED.BIN");
  f.gather_writes();
  RecordFile g;
  g = std::move(f);
  g.write(1, "held");
  EXPECT_EQ(tree.read("MOVED.BIN"), "");  // held, not written one record at a time
  g.close();
  EXPECT_EQ(tree.read("MOVED.BIN"), "held" + std::string(RECORD - 4, '\0'));
}

// Writes records until one fails; returns the record that failed (0: none did).
int first_failing_record(RecordFile& f, int most, int* code) {
  for (int n = 1; n <= most; ++n) {
    *code = test::error_code_of([&] { f.write(n, record_of(static_cast<char>(n))); });
    if (*code != -1) return n;
  }
  return 0;
}

TEST_F(RecordFileTest, ASizeLimitFailsTheSameRecordGatheredOrNot) {
  for (bool gather : {false, true}) {
    SCOPED_TRACE(gather ? "gathered" : "straight");
    RecordFile f;
    f.create(files, "B:LIMIT.BIN");
    test::FileSizeLimit limit(RECORD * 300);
    if (gather) f.gather_writes();
    int code = 0;
    EXPECT_EQ(first_failing_record(f, 400, &code), 301);
    EXPECT_EQ(code, ERR_DISK_FULL);
    f.close();
    const std::string got = tree.read("LIMIT.BIN");
    ASSERT_EQ(got.size(), 300u * RECORD);
    EXPECT_EQ(got.substr(299 * RECORD), record_of(static_cast<char>(300)));
  }
}

// A real full drive: a 64 KiB memory file system in a mount namespace of a child's own.
// Skipped where the system lets no namespace be made.
TEST_F(RecordFileTest, AFullDriveFailsTheSameRecordGatheredOrNot) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0) {
      const std::string uid = "0 " + std::to_string(::getuid()) + " 1";
      const std::string gid = "0 " + std::to_string(::getgid()) + " 1";
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(77);
      auto put = [](const char* path, const std::string& text) {
        const int fd = ::open(path, O_WRONLY);
        const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (fd >= 0) ::close(fd);
        return ok;
      };
      put("/proc/self/setgroups", "deny");
      if (!put("/proc/self/uid_map", uid) || !put("/proc/self/gid_map", gid)) ::_exit(77);
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
    if (::mount("tmpfs", tree.root().c_str(), "tmpfs", 0, "size=64k") != 0) ::_exit(77);
    int result[2] = {0, 0};
    int code = 0;
    for (bool gather : {false, true}) {
      RecordFile f;
      f.create(files, "B:FULL.BIN");
      if (gather) f.gather_writes();
      const int failed = first_failing_record(f, 1000, &code);
      if (code != ERR_DISK_FULL) ::_exit(2);
      f.close();
      if (tree.read("FULL.BIN").size() != static_cast<std::size_t>(failed - 1) * RECORD) ::_exit(3);
      result[gather] = failed;
    }
    ::_exit(result[0] > 1 && result[0] == result[1] ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: not disk full, 3: records lost, 4: failed at another record";
}

// The capture file.
class AppendFileTest : public RecordFileTest {};

TEST_F(AppendFileTest, CreatesThenAppendsAcrossOpens) {
  AppendFile f;
  f.open(files, "B:CAPTURE.TXT");
  f.write("first ");
  f.close();
  f.open(files, "b:capture.txt");
  f.write("second");
  f.close();
  EXPECT_EQ(tree.read("CAPTURE.TXT"), "first second");
  EXPECT_EQ(error_code_of([&] { f.write("late"); }), ERR_BAD_FILE_NUMBER);
}

TEST_F(AppendFileTest, FullDeviceIsDiskFullForFilesAndOutOfPaperForPrinters) {
  DosFiles dev({{'D', "/dev"}}, 'D');
  AppendFile f;
  f.open(dev, "D:FULL");  // /dev/full: every write fails with ENOSPC
  EXPECT_EQ(error_code_of([&] { f.write("data"); }), ERR_DISK_FULL);
  f.open(dev, "D:\\full", ErrnoContext::Printer);
  EXPECT_EQ(error_code_of([&] { f.write("data"); }), ERR_OUT_OF_PAPER);
}

TEST_F(AppendFileTest, RefusesWhatIsNotAFile) {
  ASSERT_EQ(::mkfifo(tree.path("FIFO").c_str(), 0600), 0);
  tree.mkdir("SUB");
  AppendFile f;
  // Opening a FIFO for writing would wait for a reader forever.
  EXPECT_EQ(error_code_of([&] { f.open(files, "B:FIFO"); }), ERR_BAD_FILE_NAME);
  EXPECT_EQ(error_code_of([&] { f.open(files, "B:SUB"); }), ERR_FILE_NOT_FOUND);
  EXPECT_FALSE(f.is_open());
}

}  // namespace
}  // namespace vox
