/*
 * Checks the YMODEM header block in both directions: the bytes the builder writes, and what the
 * parser makes of complete, short and damaged blocks. Expected blocks are spelled out as padded
 * literals, so a mistake shared by builder and parser can't hide behind a clean round trip. The
 * round trip then ties the two together, and a table of hand-written blocks fixes where parsing
 * stops.
 */
#include "transfer/protocols/ymodem_header.h"

#include <gtest/gtest.h>

namespace vox::proto {
namespace {

std::string block(std::string_view text) {
  std::string d(text);
  d.resize(128, '\0');
  return d;
}

TEST(YmodemHeader, BuildWritesNameLengthTimeAndMode) {
  const std::string d = build_ymodem_header({"REPORT.TXT", 1025, 01234567, 0100600});
  ASSERT_EQ(d.size(), 128u);
  // The count, 10 for the name, 1 for the NUL and 19 for the fields, keeps the string from ending
  // at the NUL. The literal is split there because "\01025" would read as an octal escape.
  EXPECT_EQ(d, block(std::string("REPORT.TXT\0" "1025 1234567 100600", 30)));
  // Without a time only the length goes out; without a mode a plain file's is sent.
  EXPECT_EQ(build_ymodem_header({"A", 0, 0, std::nullopt}), block(std::string("A\0" "0", 3)));
  // Time goes out in octal, so 8 becomes "10".
  EXPECT_EQ(build_ymodem_header({"A", 7, 8, std::nullopt}), block(std::string("A\0" "7 10 100644", 13)));
  EXPECT_EQ(ymodem_end_of_batch(), std::string(128, '\0'));
}

TEST(YmodemHeader, LongNamesTakeA1KBlockAndAreCutToFit) {
  const std::string mid(200, 'n');
  const std::string d = build_ymodem_header({mid, 5, 0, std::nullopt});
  ASSERT_EQ(d.size(), 1024u);
  EXPECT_EQ(parse_ymodem_header(d).name, mid);
  const std::string huge(5000, 'h');
  const std::string e = build_ymodem_header({huge, 123456, 0, std::nullopt});
  ASSERT_EQ(e.size(), 1024u);
  const YmodemHeader h = parse_ymodem_header(e);
  EXPECT_EQ(h.length, 123456);
  // The name gives way, never the length: 1017 name bytes, one NUL and six digits fill all 1024,
  // so the last field ends without a NUL.
  EXPECT_EQ(h.name, std::string(1024 - 1 - 6, 'h'));
}

TEST(YmodemHeader, BuildAndParseAgree) {
  for (const YmodemHeader& h : {YmodemHeader{"x.bin", 0, 1700000000, 0100644}, YmodemHeader{"y", 1048576, 1, 0755},
                                YmodemHeader{"z", 9223372036854775807LL, 0, std::nullopt}}) {
    SCOPED_TRACE(h.name);
    const YmodemHeader back = parse_ymodem_header(build_ymodem_header(h));
    EXPECT_EQ(back.name, h.name);
    EXPECT_EQ(back.length, h.length);
    EXPECT_EQ(back.mtime, h.mtime);
    // A zero time stops the builder after the length, so no mode can come back.
    EXPECT_EQ(back.mode, h.mtime ? h.mode : std::nullopt);
  }
}

struct ParseCase {
  const char* what;
  std::string data;
  std::string name;
  std::optional<int64_t> length;
  int64_t mtime;
  std::optional<unsigned> mode;
};

TEST(YmodemHeader, ParseTakesWhatIsThereAndNothingElse) {
  // Fields are read left to right and the first bad one ends the parse: "12x 777" loses the time
  // too, while "3 18" keeps length 3. Absent length and mode are nullopt, but an absent time is 0.
  const ParseCase cases[] = {
      {"all fields as senders write them", block(std::string("f.c\0" "99 14615341465 100644 0 1 99", 32)), "f.c", 99,
       014615341465, 0100644},
      {"end of batch", block(""), "", std::nullopt, 0, std::nullopt},
      {"name only", block("name"), "name", std::nullopt, 0, std::nullopt},
      {"no NUL at all", std::string(128, 'q'), std::string(128, 'q'), std::nullopt, 0, std::nullopt},
      {"length only", block(std::string("n\0" "12", 4)), "n", 12, 0, std::nullopt},
      {"length and time", block(std::string("n\0" "12 777", 8)), "n", 12, 0777, std::nullopt},
      {"garbage length", block(std::string("n\0" "12x 777", 9)), "n", std::nullopt, 0, std::nullopt},
      {"negative length", block(std::string("n\0" "-5", 4)), "n", std::nullopt, 0, std::nullopt},
      {"octal digit 8 in the time", block(std::string("n\0" "3 18", 6)), "n", 3, 0, std::nullopt},
      {"length past what a file can be", block(std::string("n\0" "99999999999999999999999 7", 27)), "n",
       std::nullopt, 0, std::nullopt},
      {"length beyond int64 but within 64 bits", block(std::string("n\0" "18446744073709551615", 22)), "n",
       std::nullopt, 0, std::nullopt},
      {"mode too large", block(std::string("n\0" "1 2 7777777", 13)), "n", 1, 2, std::nullopt},
      {"fields end at the next NUL", block(std::string("n\0" "5\0" "6 7", 7)), "n", 5, 0, std::nullopt},
      {"empty data", "", "", std::nullopt, 0, std::nullopt},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.what);
    const YmodemHeader h = parse_ymodem_header(c.data);
    EXPECT_EQ(h.name, c.name);
    EXPECT_EQ(h.end_of_batch(), c.name.empty());
    EXPECT_EQ(h.length, c.length);
    EXPECT_EQ(h.mtime, c.mtime);
    EXPECT_EQ(h.mode, c.mode);
  }
}

}  // namespace
}  // namespace vox::proto
