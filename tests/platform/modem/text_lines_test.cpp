// Reading the modem's small text files a line at a time.
#include "platform/modem/text_lines.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vox {
namespace {

class TextLinesTest : public ::testing::Test {
 protected:
  void SetUp() override { path_ = "/tmp/voxline_text_lines_test_" + std::to_string(::getpid()); }
  void TearDown() override { std::remove(path_.c_str()); }
  void write(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
  std::vector<std::string> lines(std::size_t max_lines = 1000) {
    std::vector<std::string> got;
    EXPECT_TRUE(read_text_lines(path_, max_lines, [&](std::string_view l) {
      got.emplace_back(l);
      return true;
    }));
    return got;
  }
  std::string path_;
};

TEST_F(TextLinesTest, SplitsAtLineFeedsAsGetlineDoes) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"\n", {""}},
      {"a\nb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\n\n\nb\r\n", {"a\r", "", "", "b\r"}},
      {std::string("x\0y\n", 4), {std::string("x\0y", 3)}},
  };
  for (const auto& c : cases) {
    write(c.bytes);
    EXPECT_EQ(lines(), c.lines) << c.bytes;
  }
}

TEST_F(TextLinesTest, LinesAcrossReadBuffersAndOverlongLines) {
  // Lines that straddle the reader's buffer come whole; a line past the limit is dropped
  // whole but still counts, and the lines after it are read.
  const std::string long_ok(65536, 'k');  // the longest line kept: 64 KiB
  const std::string too_long(65536 + 1, 'x');
  write(std::string(4090, 'a') + "\n" + long_ok + "\n" + too_long + "\nafter\n" + too_long);
  const auto got = lines();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], std::string(4090, 'a'));
  EXPECT_EQ(got[1], long_ok);
  EXPECT_EQ(got[2], "after");
  std::vector<std::string> first_three;
  read_text_lines(path_, 3, [&](std::string_view l) {
    first_three.emplace_back(l);
    return true;
  });
  EXPECT_EQ(first_three.size(), 2u);  // the overlong third line counted, not delivered
}

TEST_F(TextLinesTest, StopsWhenToldOrAtTheLimit) {
  write("1\n2\n3\n4\n");
  EXPECT_EQ(lines(2), (std::vector<std::string>{"1", "2"}));
  int seen = 0;
  read_text_lines(path_, 100, [&](std::string_view l) {
    ++seen;
    return l != "2";
  });
  EXPECT_EQ(seen, 2);
  write("1\n2");
  EXPECT_EQ(lines(1), (std::vector<std::string>{"1"}));  // the unterminated last line is past it
}

TEST_F(TextLinesTest, MissingFilesAndDirectoriesHaveNoLines) {
  int seen = 0;
  auto count = [&](std::string_view) { return ++seen, true; };
  EXPECT_FALSE(read_text_lines(path_ + ".missing", 10, count));
  EXPECT_FALSE(text_file_readable(path_ + ".missing"));
  EXPECT_TRUE(read_text_lines("/tmp", 10, count));  // opens, reads nothing
  EXPECT_EQ(seen, 0);
  write("x\n");
  EXPECT_TRUE(text_file_readable(path_));
}

}  // namespace
}  // namespace vox
