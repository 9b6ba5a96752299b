#include "platform/files/record_file.h"

#include <gtest/gtest.h>

#include "platform/files/append_file.h"
#include "temp_tree.h"

namespace vox {
namespace {

using test::error_code_of;
using test::TempTree;

class RecordFileTest : public ::testing::Test {
 protected:
  TempTree tree;
  DosFiles files{{{'B', tree.root()}}, 'B'};
};

std::string record_of(char c) { return std::string(RECORD_SIZE, c); }

TEST_F(RecordFileTest, RecordsRoundTripPaddedCutAndNumberedFromOne) {
  RecordFile f;
  f.open(files, "B:VOXLINE.KEY", true);
  f.write(1, record_of('a'));
  f.write(3, "short");                     // padded with NULs
  f.write(2, record_of('b') + "overflow"); // cut to one record
  EXPECT_EQ(f.record_count(), 3);
  EXPECT_EQ(f.read(1), record_of('a'));
  EXPECT_EQ(f.read(2), record_of('b'));
  EXPECT_EQ(f.read(3), "short" + std::string(RECORD_SIZE - 5, '\0'));
  f.close();
  EXPECT_EQ(tree.read("VOXLINE.KEY").size(), 3u * RECORD_SIZE);

  f.open(files, "b:voxline.key", false);  // found again in any case
  EXPECT_EQ(f.read(2), record_of('b'));
}

TEST_F(RecordFileTest, PastTheEndReadsAsNuls) {
  tree.write("PART.BIN", std::string(RECORD_SIZE + 10, 'x'));
  RecordFile f;
  f.open(files, "B:PART.BIN", false);
  EXPECT_EQ(f.record_count(), 2);
  EXPECT_EQ(f.size_bytes(), RECORD_SIZE + 10u);
  EXPECT_EQ(f.read(2), std::string(10, 'x') + std::string(RECORD_SIZE - 10, '\0'));
  EXPECT_EQ(f.read(50), std::string(RECORD_SIZE, '\0'));
  // Writing beyond the end leaves NUL records between.
  f.write(5, record_of('e'));
  EXPECT_EQ(f.record_count(), 5);
  EXPECT_EQ(f.read(4), std::string(RECORD_SIZE, '\0'));
}

// The streaming forms: a span of bytes read in one piece (short only at the end, never
// padded) and several records written at once (the last padded), at the offsets the
// record-at-a-time forms use.
TEST_F(RecordFileTest, SpansReadAndRecordRunsWriteWhereSingleRecordsWould) {
  RecordFile f;
  f.create(files, "B:RUN.BIN");
  f.write_records(2, record_of('b') + record_of('c') + "tail");
  EXPECT_EQ(f.record_count(), 4);
  EXPECT_EQ(f.read(1), std::string(RECORD_SIZE, '\0'));
  EXPECT_EQ(f.read(3), record_of('c'));
  EXPECT_EQ(f.read(4), "tail" + std::string(RECORD_SIZE - 4, '\0'));
  f.write_records(1, "one");  // a single record is written as write() writes it
  EXPECT_EQ(f.read(1), "one" + std::string(RECORD_SIZE - 3, '\0'));

  EXPECT_EQ(f.read_bytes(RECORD_SIZE - 2, 4), std::string(2, '\0') + "bb");
  EXPECT_EQ(f.read_bytes(3 * RECORD_SIZE, 10), "tail" + std::string(6, '\0'));
  EXPECT_EQ(f.read_bytes(4 * RECORD_SIZE - 2, 10), std::string(2, '\0'));  // short at the end
  EXPECT_EQ(f.read_bytes(9 * RECORD_SIZE, 10), "");

  files.inject_failure(ERR_DISK_FULL);
  EXPECT_EQ(error_code_of([&] { f.write_records(5, record_of('x') + record_of('y')); }), ERR_DISK_FULL);
  EXPECT_EQ(f.record_count(), 4);
}

TEST_F(RecordFileTest, CreateStartsEmptyAndOpenNeedsTheFile) {
  tree.write("OLD.BIN", std::string(3 * RECORD_SIZE, 'o'));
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

  test::FileSizeLimit limit(RECORD_SIZE * 2);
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
