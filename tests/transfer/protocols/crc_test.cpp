#include "transfer/protocols/crc.h"

#include <gtest/gtest.h>

#include <string>

namespace vox::proto {
namespace {

// The published check values of both algorithms, over "123456789".
TEST(Crc, CheckValues) {
  EXPECT_EQ(crc16("123456789"), 0x31C3);
  EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc16(""), 0);
  EXPECT_EQ(crc32(""), 0u);
}

// Engines feed data in pieces (a frame as it arrives, a file in blocks): every split must
// give the value of the whole, and the byte form must agree with the string form.
TEST(Crc, ChainsAcrossPieces) {
  std::string all;
  for (int i = 0; i < 1000; ++i) all.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
  const uint16_t whole16 = crc16(all);
  const uint32_t whole32 = crc32(all);
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{500}, std::size_t{999}, all.size()}) {
    SCOPED_TRACE(cut);
    const std::string_view a = std::string_view(all).substr(0, cut), b = std::string_view(all).substr(cut);
    EXPECT_EQ(crc16(b, crc16(a)), whole16);
    EXPECT_EQ(crc32(b, crc32(a)), whole32);
  }
  uint16_t by_byte = 0;
  for (char c : all) by_byte = crc16_byte(by_byte, static_cast<uint8_t>(c));
  EXPECT_EQ(by_byte, whole16);
}

// A block followed by its own CRC-16 (high byte first) checks to 0: receivers may use
// either form, so the table must be the non-reflected one.
TEST(Crc, Crc16OverDataAndItsCrcIsZero) {
  std::string d = "any block of data \x00\xff\x18";
  const uint16_t c = crc16(d);
  d.push_back(static_cast<char>(c >> 8));
  d.push_back(static_cast<char>(c & 0xFF));
  EXPECT_EQ(crc16(d), 0);
}

}  // namespace
}  // namespace vox::proto
