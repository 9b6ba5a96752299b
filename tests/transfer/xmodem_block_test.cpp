/*
 * Tests the building and judging of XMODEM blocks, with a checksum or a CRC and with 128 or 1024
 * data bytes. Helpers build a sound block and then change single bytes of it; tables pair each
 * buffer with the block number the receiver expects and the verdict it should reach. The checks
 * also hold that data is handed over for accepted blocks, while the two main tables require it to
 * be empty for every other verdict.
 */
#include "transfer/xmodem_block.h"

#include "transfer/protocols/crc.h"

#include <gtest/gtest.h>

#include <functional>

namespace vox {
namespace {

std::string sample_data(int seed) {
  std::string d(128, '\0');
  // 37 is odd, so the 128 values all differ and a lost or shifted byte changes the data. Seed 1
  // starts 11, 48, 85.
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<char>((i * 37 + seed * 11) & 0xFF);
  return d;
}

// 3 header bytes, 128 of data and 1 checksum make 132. The third byte is 255 minus the number,
// here 255 - 7 = 248.
TEST(XmodemBlock, BuildLaysOutHeaderDataAndChecksum) {
  const std::string data = sample_data(3);
  const std::string b = XmodemBlock::build(7, data).bytes;
  ASSERT_EQ(b.size(), 132u);
  EXPECT_EQ(b[0], '\x01');
  EXPECT_EQ(static_cast<unsigned char>(b[1]), 7);
  EXPECT_EQ(static_cast<unsigned char>(b[2]), 248);
  EXPECT_EQ(b.substr(3, 128), data);
  // The sum covers the data alone, not the header, and only its low 8 bits are sent.
  unsigned sum = 0;
  for (char c : data) sum += static_cast<unsigned char>(c);
  EXPECT_EQ(static_cast<unsigned char>(b[131]), sum % 256);
}

// Only the low 8 bits of the number are sent: 256 goes out as 0 with complement 255, and 511 as
// 255. The NUL filling adds nothing to the checksum, which stays 65 + 66 = 131.
TEST(XmodemBlock, NumbersWrapAndShortDataIsFilledWithNul) {
  const std::string b = XmodemBlock::build(256, "AB").bytes;
  EXPECT_EQ(static_cast<unsigned char>(b[1]), 0);
  EXPECT_EQ(static_cast<unsigned char>(b[2]), 255);
  EXPECT_EQ(b.substr(3, 128), std::string("AB") + std::string(126, '\0'));
  EXPECT_EQ(static_cast<unsigned char>(b[131]), ('A' + 'B') % 256);
  EXPECT_EQ(static_cast<unsigned char>(XmodemBlock::build(511, "").bytes[1]), 255);
}

// One row of a verdict table. expected is the number as it appears in the block, so it is 0 after
// 255. buffer is a function so that the block is built while the test runs, not during static
// initialisation.
struct Case {
  const char* name;
  int expected;
  std::function<std::string()> buffer;
  BlockVerdict verdict;
};

std::string good(int n, int seed = 1) { return XmodemBlock::build(n, sample_data(seed)).bytes; }

// Leaves the checksum or CRC as it was, so a change to the data shows up as damage.
std::string with(std::string b, std::size_t i, int value) {
  b[i] = static_cast<char>(value);
  return b;
}

// A repeat has to be the directly preceding number, counted modulo 256, in a block that is
// otherwise sound: with 5 expected, an intact 4 is a repeat, but 3 is a wrong number, and so is a
// 4 whose checksum or complement does not fit. In the damaged-number row the complement is still
// 250, and 4 + 250 is 254, not 255. EOT and CAN count only when they are the whole buffer; two of
// them are merely a short block.
const Case CASES[] = {
    {"good block", 5, [] { return good(5); }, BlockVerdict::Accepted},
    {"good block 0 after the wrap", 0, [] { return good(256); }, BlockVerdict::Accepted},
    {"bad checksum", 5, [] { return with(good(5), 131, static_cast<unsigned char>(good(5)[131]) ^ 1); },
     BlockVerdict::BadChecksum},
    {"data damaged", 5, [] { return with(good(5), 40, static_cast<unsigned char>(good(5)[40]) + 1); },
     BlockVerdict::BadChecksum},
    {"bad complement", 5, [] { return with(good(5), 2, 0x10); }, BlockVerdict::BadComplement},
    {"wrong number", 5, [] { return good(6); }, BlockVerdict::WrongNumber},
    {"an older block", 5, [] { return good(3); }, BlockVerdict::WrongNumber},
    {"duplicate of the previous block", 5, [] { return good(4); }, BlockVerdict::Repeat},
    {"duplicate of 255 when 0 is expected", 0, [] { return good(255); }, BlockVerdict::Repeat},
    // Block 5 with its number byte hit by noise so that it reads 4: not a repeat (which would
    // be acknowledged and make the sender skip block 5), but a numbering error.
    {"damaged number reading one lower", 5, [] { return with(good(5), 1, 4); }, BlockVerdict::WrongNumber},
    {"previous number with a bad checksum", 5,
     [] { return with(good(4), 131, static_cast<unsigned char>(good(4)[131]) ^ 0x80); }, BlockVerdict::WrongNumber},
    {"header bits that cannot be", 5, [] { return with(with(good(5), 0, 0xFF), 2, 0xFF); },
     BlockVerdict::BadHeader},
    {"SOH damaged but header still sound", 5, [] { return with(good(5), 0, 0); }, BlockVerdict::Accepted},
    {"lone EOT", 5, [] { return std::string("\x04"); }, BlockVerdict::EndOfFile},
    {"lone CAN", 5, [] { return std::string("\x18"); }, BlockVerdict::Cancel},
    {"two CANs", 5, [] { return std::string("\x18\x18"); }, BlockVerdict::Short},
    {"EOT with more bytes", 5, [] { return std::string("\x04\x04"); }, BlockVerdict::Short},
    {"nothing", 5, [] { return std::string(); }, BlockVerdict::Empty},
    {"long block", 5, [] { return good(5) + "x"; }, BlockVerdict::Long},
    {"short block", 5, [] { return good(5).substr(0, 100); }, BlockVerdict::Short},
    // A block that lost one data byte, built so that its last remaining byte equals the
    // checksum of the shifted data: it must not be taken as a block.
    {"131 bytes whose shifted checksum matches", 5,
     [] {
       // 130 bytes are the header and 127 of data, one too few.
       std::string b = good(5).substr(0, 130);
       unsigned sum = 0;
       // Starts at the complement, index 2, so the sum covers 128 bytes up to index 129. A check
       // that counted back from the end of the buffer would find data and checksum in agreement,
       // so the length has to decide first.
       for (std::size_t i = 2; i < 130; ++i) sum += static_cast<unsigned char>(b[i]);
       return b + static_cast<char>(sum & 0xFF);
     },
     BlockVerdict::Short},
};

TEST(XmodemBlock, CheckJudgesEachKindOfBuffer) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    const std::string buffer = c.buffer();
    // The number expected is handed in with each call, so the rows do not depend on their order.
    const BlockCheck r = check_block(buffer, c.expected);
    EXPECT_EQ(r.verdict, c.verdict);
    if (c.verdict == BlockVerdict::Accepted) {
      EXPECT_EQ(r.data, buffer.substr(3, 128));
    } else {
      // Even a repeat, whose content is sound, hands over no data, so a caller cannot store the
      // block twice by mistake.
      EXPECT_TRUE(r.data.empty());
    }
  }
}

// --- The CRC forms ---

std::string big_data(int seed) {
  std::string d(1024, '\0');
  // The pattern repeats every 256 bytes, four times in the block.
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<char>((i * 53 + seed * 7) & 0xFF);
  return d;
}

// The CRC takes two bytes, high byte first, which makes 3 + 128 + 2 = 133 or 3 + 1024 + 2 = 1029.
// Number 300 goes out as 44 with complement 211.
TEST(XmodemCrcBlock, BuildLaysOutBothSizes) {
  const std::string data = sample_data(2);
  const std::string b = build_crc_block(9, data, false);
  ASSERT_EQ(b.size(), 133u);
  EXPECT_EQ(b[0], '\x01');
  EXPECT_EQ(static_cast<unsigned char>(b[1]), 9);
  EXPECT_EQ(static_cast<unsigned char>(b[2]), 246);
  EXPECT_EQ(b.substr(3, 128), data);
  const uint16_t crc = proto::crc16(data);
  EXPECT_EQ(static_cast<unsigned char>(b[131]), crc >> 8);
  EXPECT_EQ(static_cast<unsigned char>(b[132]), crc & 0xFF);

  // The last argument replaces the filling byte; the CRC is taken over the filled block, not over
  // "xyz" alone.
  const std::string k = build_crc_block(300, "xyz", true, '\x1a');
  ASSERT_EQ(k.size(), 1029u);
  EXPECT_EQ(k[0], '\x02');
  EXPECT_EQ(static_cast<unsigned char>(k[1]), 300 % 256);
  EXPECT_EQ(static_cast<unsigned char>(k[2]), 255 - 300 % 256);
  EXPECT_EQ(k.substr(3, 1024), "xyz" + std::string(1021, '\x1a'));
  // A CRC appended high byte first leaves a remainder of 0, so this one check covers the data, the
  // filling and both CRC bytes.
  EXPECT_EQ(proto::crc16(std::string_view(k).substr(3)), 0);  // data followed by its CRC
  // Too much data is cut to the block.
  EXPECT_EQ(build_crc_block(1, big_data(1), false).substr(3, 128), big_data(1).substr(0, 128));
}

// Always the same data for a size, so two blocks of one size differ only in their number and its
// complement.
std::string crc_good(int n, bool one_k = false) {
  return build_crc_block(n, one_k ? big_data(4) : sample_data(4), one_k);
}
// Exclusive-or with a mask that is not 0 is sure to change the byte, whereas with() may write the
// value already there.
std::string flip(std::string b, std::size_t i, int mask = 1) {
  b[i] = static_cast<char>(b[i] ^ mask);
  return b;
}

// The first byte sets the size to expect: 133 for SOH, 1029 for STX. An STX in front of 133 bytes
// is therefore short, an SOH in front of 1029 is long, and a checksum block of 132 bytes is one
// short. Byte 131 is the high CRC byte of a small block and byte 1028 the low one of a large
// block. A repeat may have either size, but it must be intact: a damaged block 4 is a wrong number
// when 5 is expected.
const Case CRC_CASES[] = {
    {"good 128", 5, [] { return crc_good(5); }, BlockVerdict::Accepted},
    {"good 1K", 5, [] { return crc_good(5, true); }, BlockVerdict::Accepted},
    {"good 0 after the wrap", 0, [] { return crc_good(256, true); }, BlockVerdict::Accepted},
    {"CRC high byte wrong", 5, [] { return flip(crc_good(5), 131); }, BlockVerdict::BadChecksum},
    {"CRC low byte wrong", 5, [] { return flip(crc_good(5, true), 1028); }, BlockVerdict::BadChecksum},
    {"data bit flipped in 1K", 5, [] { return flip(crc_good(5, true), 700, 0x10); }, BlockVerdict::BadChecksum},
    // Two changes that keep an 8-bit sum the same: the checksum would take this block.
    {"sum-preserving damage", 5,
     [] {
       std::string b = crc_good(5);
       // One data byte goes up by 1 and its neighbour down by 1, so the sum modulo 256 does not
       // move. The CRC also depends on where the bytes stand, and so it catches this.
       b[10] = static_cast<char>(b[10] + 1);
       b[11] = static_cast<char>(b[11] - 1);
       return b;
     },
     BlockVerdict::BadChecksum},
    {"bad complement", 5, [] { return with(crc_good(5), 2, 0x10); }, BlockVerdict::BadComplement},
    {"wrong number", 5, [] { return crc_good(7); }, BlockVerdict::WrongNumber},
    {"repeat of the previous 1K block", 5, [] { return crc_good(4, true); }, BlockVerdict::Repeat},
    {"repeat of 255 when 0 is expected", 0, [] { return crc_good(255); }, BlockVerdict::Repeat},
    {"previous number but damaged", 5, [] { return flip(crc_good(4), 50); }, BlockVerdict::WrongNumber},
    {"damaged number reading one lower", 5, [] { return with(crc_good(5), 1, 4); }, BlockVerdict::WrongNumber},
    {"header bits that cannot be", 5, [] { return with(with(crc_good(5), 0, 0xFF), 2, 0xFF); },
     BlockVerdict::BadHeader},
    // The size follows the first byte: an STX block must carry 1024 bytes.
    {"STX with 128 bytes", 5, [] { return with(crc_good(5), 0, 2); }, BlockVerdict::Short},
    {"SOH with 1024 bytes", 5, [] { return with(crc_good(5, true), 0, 1); }, BlockVerdict::Long},
    {"checksum-sized block", 5, [] { return good(5); }, BlockVerdict::Short},
    {"one byte short", 5, [] { return crc_good(5).substr(0, 132); }, BlockVerdict::Short},
    {"one byte too many", 5, [] { return crc_good(5) + "x"; }, BlockVerdict::Long},
    {"1K one byte short", 5, [] { return crc_good(5, true).substr(0, 1028); }, BlockVerdict::Short},
    {"lone EOT", 5, [] { return std::string("\x04"); }, BlockVerdict::EndOfFile},
    {"lone CAN", 5, [] { return std::string("\x18"); }, BlockVerdict::Cancel},
    {"EOT with more bytes", 5, [] { return std::string("\x04\x04"); }, BlockVerdict::Short},
    {"nothing", 5, [] { return std::string(); }, BlockVerdict::Empty},
};

TEST(XmodemCrcBlock, CheckJudgesEachKindOfBuffer) {
  for (const Case& c : CRC_CASES) {
    SCOPED_TRACE(c.name);
    const std::string buffer = c.buffer();
    const BlockCheck r = check_crc_block(buffer, c.expected);
    EXPECT_EQ(r.verdict, c.verdict);
    if (c.verdict == BlockVerdict::Accepted) {
      // 3 header and 2 CRC bytes are not data: 133 leaves 128 and 1029 leaves 1024, so the same
      // line serves both sizes.
      EXPECT_EQ(r.data, buffer.substr(3, buffer.size() - 5));
    } else {
      EXPECT_TRUE(r.data.empty());
    }
  }
}

// No expected number is passed here: the question is only whether the size, the header and the
// checksum or CRC agree with each other.
TEST(XmodemCrcBlock, IntactTellsASoundBlockFromADamagedOne) {
  EXPECT_TRUE(block_is_intact(crc_good(9), true));
  EXPECT_TRUE(block_is_intact(crc_good(9, true), true));
  EXPECT_TRUE(block_is_intact(good(9), false));
  EXPECT_FALSE(block_is_intact(flip(crc_good(9), 40), true));
  // Number 8 beside the complement of 9, which is 246, adds up to 254 instead of 255.
  EXPECT_FALSE(block_is_intact(with(crc_good(9), 1, 8), true));
  EXPECT_FALSE(block_is_intact(flip(good(9), 40), false));
  // The flag has to match the kind of block: a sound checksum block has 132 bytes where the CRC
  // form needs 133.
  EXPECT_FALSE(block_is_intact(good(9), true));
  // Two bytes do not even hold a whole header, and the answer must still be a plain false.
  EXPECT_FALSE(block_is_intact(crc_good(9).substr(0, 2), true));
}

// A receive that asked with NAK meets checksum blocks of both sizes; one that asked with
// 'C' meets CRC blocks of both sizes.
TEST(XmodemAnyBlock, ChecksumAnd1KChecksumBlocks) {
  // 3 + 1024 + 1 bytes: the large size, but with a checksum of one byte.
  const std::string k = build_checksum_1k_block(3, big_data(2));
  ASSERT_EQ(k.size(), 1028u);
  // The crc flag says how the receive asked, and together with the first byte it fixes the size. A
  // CRC block of 133 bytes is thus one too long for a checksum receive, and a 1K checksum block of
  // 1028 is one too short for a CRC receive.
  const struct {
    const char* name;
    std::string buffer;
    bool crc;
    BlockVerdict verdict;
  } cases[] = {
      {"checksum 128", good(3), false, BlockVerdict::Accepted},
      {"checksum 1K", k, false, BlockVerdict::Accepted},
      {"checksum 1K damaged", flip(k, 500), false, BlockVerdict::BadChecksum},
      {"checksum 1K repeat", build_checksum_1k_block(2, big_data(2)), false, BlockVerdict::Repeat},
      {"checksum 1K short", k.substr(0, 1027), false, BlockVerdict::Short},
      {"CRC block to a checksum receive", crc_good(3), false, BlockVerdict::Long},
      {"checksum 1K to a CRC receive", k, true, BlockVerdict::Short},
      {"CRC 1K", crc_good(3, true), true, BlockVerdict::Accepted},
      {"lone EOT", "\x04", false, BlockVerdict::EndOfFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row is judged with 3 as the expected number, which is why the block built with 2 is a
    // repeat.
    const BlockCheck r = check_any_block(c.buffer, 3, c.crc);
    EXPECT_EQ(r.verdict, c.verdict);
    if (c.verdict == BlockVerdict::Accepted) {
      // The data length follows from the first byte, 2 meaning 1024, since the two forms have
      // different totals for the same data.
      EXPECT_EQ(r.data, c.buffer.substr(3, c.buffer[0] == 2 ? 1024 : 128));
    }
  }
  EXPECT_TRUE(block_is_intact(k, false));
  // The size can be told from the first byte alone, before the rest of a block is there.
  EXPECT_EQ(any_block_size('\x02', false), 1028u);
  EXPECT_EQ(any_block_size('\x01', true), 133u);
}

}  // namespace
}  // namespace vox
