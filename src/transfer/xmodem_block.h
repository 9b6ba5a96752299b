#pragma once
// The XMODEM blocks as they travel on the line: the checksum block (SOH, the block number,
// its complement, 128 data bytes and their checksum) and the CRC forms of 128 and 1024 bytes.
// Building a block and judging what the receiver collected for one are pure, so every rule
// of the format is tested on its own.
#include <cstddef>
#include <string>
#include <string_view>

namespace vox {

inline constexpr std::size_t XMODEM_DATA_SIZE = 128;
inline constexpr std::size_t XMODEM_BLOCK_SIZE = 132;

// Sum of the bytes modulo 256.
unsigned char xmodem_checksum(std::string_view data);

struct XmodemBlock {
  std::string bytes;  // XMODEM_BLOCK_SIZE bytes, ready to write

  // Block `number` (taken modulo 256) carrying data; data shorter than 128 bytes is filled
  // with NUL bytes, longer data is cut.
  static XmodemBlock build(long number, std::string_view data);
};

// What the receiver makes of the bytes it collected for one block.
enum class BlockVerdict {
  Accepted,       // the expected block, intact: its data is the next record
  Repeat,         // the previous block again, intact (the sender missed our ACK)
  EndOfFile,      // a lone EOT
  Cancel,         // a lone CAN
  Empty,          // nothing arrived
  Long,           // more than one block's worth
  Short,          // less than a block, and not a lone EOT or CAN
  BadHeader,      // SOH, number and complement AND to something other than 0
  WrongNumber,    // not the block expected
  BadComplement,  // the number's complement does not match
  BadChecksum,
};

struct BlockCheck {
  BlockVerdict verdict;
  std::string_view data;  // the 128 data bytes when Accepted, else empty
};

// Judges buffer against the block number expected next (0 to 255). The checks run in the
// receiver's order: size, header AND, repeat, number, complement, checksum. A repeat is
// recognised only when it is a sound block (complement and checksum right), so a damaged
// copy of the expected block whose number byte reads one lower is refused, not taken as a
// repeat and acknowledged (which would make the sender skip a block nobody received).
BlockCheck check_block(std::string_view buffer, int expected_block);

// The CRC forms: SOH, number, complement, 128 data bytes and their CRC-16 high byte first
// (133 bytes), or STX with 1024 data bytes (1029 bytes).
inline constexpr char STX = 2;
inline constexpr std::size_t XMODEM_1K_DATA_SIZE = 1024;
inline constexpr std::size_t XMODEM_CRC_BLOCK_SIZE = 133;
inline constexpr std::size_t XMODEM_1K_BLOCK_SIZE = 1029;

// Block `number` (modulo 256) with data cut or filled with `fill` to 128 bytes, or to 1024
// with one_k.
std::string build_crc_block(long number, std::string_view data, bool one_k, char fill = '\0');

// The block size a buffer must have, decided by its first byte: 1029 after STX, 133 after
// anything else (a first byte hit by noise still leaves a block of the common size).
std::size_t crc_block_size(char first_byte);

// Judges a CRC block with the verdicts and the order of check_block (the CRC in place of
// the checksum); the size is crc_block_size of its first byte, so an STX buffer of 133
// bytes is Short and an SOH buffer of 1029 bytes is Long. data is 128 or 1024 bytes.
BlockCheck check_crc_block(std::string_view buffer, int expected_block);

// Any block a receiver may meet: with crc, check_crc_block; without, a 132-byte SOH block
// as check_block judges it, or an STX block of 1024 bytes with the 8-bit checksum (1028
// bytes), which some senders of 1K blocks send to a receiver that asked with NAK.
BlockCheck check_any_block(std::string_view buffer, int expected_block, bool crc);
// The size check_any_block wants after this first byte.
std::size_t any_block_size(char first_byte, bool crc);

// True when buffer is a whole block of either kind whose complement and check value agree:
// a block that says WrongNumber while intact means the sender lost step with us, which no
// number of NAKs can mend.
bool block_is_intact(std::string_view buffer, bool crc);

// A checksum block of 1024 bytes (STX ... checksum), data cut or filled with fill.
std::string build_checksum_1k_block(long number, std::string_view data, char fill = '\0');

}  // namespace vox
