#include "platform/files/host_printer.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "temp_tree.h"

namespace vox {
namespace {

using test::error_code_of;
using test::TempTree;

class HostPrinterTest : public ::testing::Test {
 protected:
  TempTree tree;
  DosFiles files{{{'B', tree.path("b")}}, 'B'};
};

TEST_F(HostPrinterTest, FileTargetGetsLfAfterEveryCrAndIsAppendedTo) {
  tree.mkdir("b");
  tree.write("out.prn", "old\r\n");
  HostPrinter p(files, {{"lpt1:", tree.path("out.prn")}});
  p.open("LPT1:");
  EXPECT_TRUE(p.is_open());
  p.write("one\rtwo\r");
  p.write("\rthree");
  p.close();
  EXPECT_FALSE(p.is_open());
  EXPECT_EQ(tree.read("out.prn"), "old\r\none\r\ntwo\r\n\r\nthree");
  EXPECT_EQ(error_code_of([&] { p.write("x"); }), ERR_BAD_FILE_NUMBER);
}

TEST_F(HostPrinterTest, WidthBreaksLongLinesPerDevice) {
  HostPrinter p(files, {{"LPT1:", tree.path("one.prn")}, {"LPT2:", tree.path("two.prn")}});
  p.set_width("LPT1:", 4);  // remembered before the device is open
  p.set_width("lpt2:", 255);
  p.open("LPT1:");
  p.write("abcdefghij");
  p.write("kl\rabcd\rab");  // a line of exactly the width adds no blank line
  p.write("cdef");           // the column carries over between writes
  p.open("LPT2:");           // closes LPT1: first
  p.write(std::string(300, 'x'));
  p.close();
  EXPECT_EQ(tree.read("one.prn"), "abcd\r\nefgh\r\nijkl\r\nabcd\r\nabcd\r\nef");
  EXPECT_EQ(tree.read("two.prn"), std::string(300, 'x'));

  for (int bad : {-1, 256}) {
    EXPECT_EQ(error_code_of([&] { p.set_width("LPT1:", bad); }), ERR_ILLEGAL_FUNCTION) << bad;
  }
  p.set_width("LPT1:", 0);
  p.open("LPT1:");
  p.write("\r" + std::string(10, 'y'));
  p.close();
  EXPECT_EQ(tree.read("one.prn").substr(tree.read("one.prn").size() - 12),
            "\r\n" + std::string(10, 'y'));
}

TEST_F(HostPrinterTest, UnconfiguredPortsPrintToFilesInTheWorkingDirectory) {
  const std::string saved = std::filesystem::current_path();
  std::filesystem::current_path(tree.root());
  {
    HostPrinter p(files);
    p.open("lpt2:");
    p.write("hello\r");
    p.close();
  }
  std::filesystem::current_path(saved);
  EXPECT_EQ(tree.read("lpt2.prn"), "hello\r\n");
}

TEST_F(HostPrinterTest, OtherNamesAreDosFiles) {
  tree.mkdir("b");
  HostPrinter p(files);
  p.open("B:PRINT.TXT");
  p.write("to a file\r");
  p.close();
  EXPECT_EQ(tree.read("b/PRINT.TXT"), "to a file\r\n");
  EXPECT_EQ(error_code_of([&] { p.open("LPT4:"); }), ERR_BAD_FILE_NAME);
  EXPECT_EQ(error_code_of([&] { p.open("Q:X"); }), ERR_DISK_NOT_READY);
}

TEST_F(HostPrinterTest, CommandTargetGetsTheOutput) {
  HostPrinter p(files, {{"LPT1:", "|cat > '" + tree.path("piped.txt") + "'"}});
  p.open("LPT1:");
  p.write("through\ra pipe\r");
  p.close();  // waits for the command
  EXPECT_EQ(tree.read("piped.txt"), "through\r\na pipe\r\n");
}

TEST_F(HostPrinterTest, DeadCommandIsADeviceFaultNotADeadProgram) {
  HostPrinter p(files, {{"LPT1:", "|exit 3"}});
  p.open("LPT1:");
  // More than a pipe holds, so the write must meet the closed pipe (SIGPIPE would end
  // the test program here if it were not held back).
  EXPECT_EQ(error_code_of([&] { p.write(std::string(1 << 20, 'x')); }), ERR_DEVICE_FAULT);
  EXPECT_EQ(error_code_of([&] { p.close(); }), ERR_DEVICE_FAULT);  // exit status 3
  EXPECT_FALSE(p.is_open());
}

TEST_F(HostPrinterTest, CommandThatStopsReadingTimesOut) {
  // Timeout 0: as soon as the pipe is full nobody waits.
  HostPrinter p(files, {{"LPT1:", "|exec sleep 60"}}, 0);
  p.open("LPT1:");
  EXPECT_EQ(error_code_of([&] { p.write(std::string(1 << 20, 'x')); }), ERR_DEVICE_TIMEOUT);
  // Closing ends the stuck command instead of waiting a minute for it.
  EXPECT_EQ(error_code_of([&] { p.close(); }), ERR_DEVICE_FAULT);
}

TEST_F(HostPrinterTest, FullDiskIsOutOfPaperAndUnopenableIsUnavailable) {
  HostPrinter p(files, {{"LPT1:", "/dev/full"}, {"LPT2:", tree.path("no/such/dir/x.prn")}});
  p.open("LPT1:");
  EXPECT_EQ(error_code_of([&] { p.write("x"); }), ERR_OUT_OF_PAPER);
  p.close();
  EXPECT_EQ(error_code_of([&] { p.open("LPT2:"); }), ERR_DEVICE_UNAVAILABLE);
  EXPECT_FALSE(p.is_open());
}

}  // namespace
}  // namespace vox
