#include "transfer/protocols/crc.h"

#include <array>

namespace vox::proto {
namespace {

// Eight tables for CRC-16 as well: table k is a byte's CRC followed by k zero bytes, so eight
// bytes take one step (an XMODEM or YMODEM receive checks every block with it, and it was
// the largest cost of the receive outside the system calls).
constexpr std::array<std::array<uint16_t, 256>, 8> make_crc16_tables() {
  std::array<std::array<uint16_t, 256>, 8> t{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t c = static_cast<uint16_t>(i << 8);
    for (int b = 0; b < 8; ++b) c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
    t[0][i] = c;
  }
  for (unsigned i = 0; i < 256; ++i)
    for (int k = 1; k < 8; ++k) t[k][i] = static_cast<uint16_t>((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
  return t;
}

// Eight tables, so that CRC-32 takes eight bytes a step (ZMODEM checks every byte of a
// transfer with it; the one-table loop was the largest cost of a receive).
constexpr std::array<std::array<uint32_t, 256>, 8> make_crc32_tables() {
  std::array<std::array<uint32_t, 256>, 8> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int b = 0; b < 8; ++b) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[0][i] = c;
  }
  // t[k][i] is the effect of byte i followed by k zero bytes. Any entry of t[0] may be looked up
  // here, so that table must be complete first.
  for (uint32_t i = 0; i < 256; ++i)
    for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}

constexpr auto CRC16_TABLES = make_crc16_tables();
constexpr auto CRC32_TABLES = make_crc32_tables();

}  // namespace

uint16_t crc16_byte(uint16_t crc, uint8_t byte) {
  return static_cast<uint16_t>((crc << 8) ^ CRC16_TABLES[0][((crc >> 8) ^ byte) & 0xFF]);
}

uint16_t crc16(std::string_view data, uint16_t crc) {
  const auto& t = CRC16_TABLES;
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  std::size_t n = data.size();
  for (; n >= 8; n -= 8, p += 8) {
    crc = static_cast<uint16_t>(t[7][p[0] ^ (crc >> 8)] ^ t[6][p[1] ^ (crc & 0xFF)] ^ t[5][p[2]] ^ t[4][p[3]] ^
                                t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
  }
  for (; n; --n, ++p) crc = crc16_byte(crc, *p);
  return crc;
}

uint32_t crc32(std::string_view data, uint32_t crc) {
  const auto& t = CRC32_TABLES;
  crc = ~crc;
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  std::size_t n = data.size();
  for (; n >= 8; n -= 8, p += 8) {
    // Assembled low byte first, whatever the machine's byte order or the data's alignment. p[0]
    // has seven bytes after it in the step, hence t[7].
    uint32_t lo = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][p[4]] ^
          t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (; n; --n, ++p) crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xFF];
  return ~crc;
}

}  // namespace vox::proto
