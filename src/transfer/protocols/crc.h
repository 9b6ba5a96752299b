#pragma once
// The two check values today's transfer protocols use: CRC-16 with polynomial 0x1021 and a
// zero start (XMODEM-CRC, YMODEM, ZMODEM's 16-bit frames), and the CRC-32 of ZMODEM's
// 32-bit frames (reflected 0xEDB88320, start and final inversion as in zlib).
#include <cstdint>
#include <string_view>

namespace vox::proto {

// Continues crc over data; start with 0.
uint16_t crc16(std::string_view data, uint16_t crc = 0);
uint16_t crc16_byte(uint16_t crc, uint8_t byte);

// Continues crc over data; start with 0 (the inversions are applied inside, so calls chain).
uint32_t crc32(std::string_view data, uint32_t crc = 0);

}  // namespace vox::proto
