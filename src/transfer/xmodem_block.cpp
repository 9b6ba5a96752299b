/*
 * Builds and judges XMODEM blocks as plain byte strings. The builders cut or pad the data, put the
 * header before it and the check value after it; the judges run a collected buffer through ordered
 * tests and return at the first one that settles the verdict. Checksum blocks of 132 bytes go
 * through check_block, while CRC blocks and 1024-byte checksum blocks share judge, which keeps the
 * same order. Nothing is remembered between calls, so the caller supplies the expected number.
 * Accepted data is a view into the caller's buffer and lasts only as long as that buffer stays
 * unchanged.
 */
#include "transfer/xmodem_block.h"

#include "core/constants.h"
#include "transfer/protocols/crc.h"

namespace vox {

unsigned char xmodem_checksum(std::string_view data) {
  unsigned sum = 0;
  // Bytes 0xFF and 0x02 add up to 257, which the mask below turns into 1.
  for (char c : data) sum += static_cast<unsigned char>(c);
  return static_cast<unsigned char>(sum & 0xFF);
}

XmodemBlock XmodemBlock::build(long number, std::string_view data) {
  std::string payload(data.substr(0, XMODEM_DATA_SIZE));
  // The fill goes in before the checksum is taken, so the padding is covered by it. Empty data
  // gives 128 NULs and checksum 0.
  payload.resize(XMODEM_DATA_SIZE, '\0');
  // Block 256 goes out as number 0 with complement 255, block 257 as 1 with 254.
  const auto n = static_cast<unsigned char>(number & 0xFF);
  XmodemBlock b;
  b.bytes.reserve(XMODEM_BLOCK_SIZE);
  b.bytes.push_back(SOH);
  b.bytes.push_back(static_cast<char>(n));
  b.bytes.push_back(static_cast<char>(255 - n));
  b.bytes += payload;
  b.bytes.push_back(static_cast<char>(xmodem_checksum(payload)));
  return b;
}

BlockCheck check_block(std::string_view buffer, int expected_block) {
  const std::size_t size = buffer.size();
  if (size == 0) return {BlockVerdict::Empty, {}};
  // The one-byte answers must be tested before the size, or a lone EOT would come back as Short.
  if (size == 1 && buffer[0] == EOT) return {BlockVerdict::EndOfFile, {}};
  if (size == 1 && buffer[0] == CAN) return {BlockVerdict::Cancel, {}};
  if (size > XMODEM_BLOCK_SIZE) return {BlockVerdict::Long, {}};
  // One byte short is short too: taking such a block with its data shifted by one would
  // accept a block that lost a data byte whenever its last byte happened to match the
  // checksum, and write damaged data as verified.
  if (size < XMODEM_BLOCK_SIZE) return {BlockVerdict::Short, {}};

  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(buffer[i]); };
  const unsigned number = byte(1), complement = byte(2);
  const std::string_view data = buffer.substr(3, XMODEM_DATA_SIZE);
  // Worked out ahead of the number tests because Repeat depends on it.
  const bool sound = complement == 255 - number && xmodem_checksum(data) == byte(XMODEM_BLOCK_SIZE - 1);
  const unsigned expected = static_cast<unsigned>(expected_block) & 0xFF;

  // A correct header always passes: number and complement share no bit.
  if ((byte(0) & number & complement) != 0) return {BlockVerdict::BadHeader, {}};
  // Adding 255 steps back by one modulo 256: expected 5 looks for 4, expected 0 looks for 255. A
  // damaged repeat falls through to WrongNumber.
  if (number == ((expected + 255) & 0xFF) && sound) return {BlockVerdict::Repeat, {}};
  if (number != expected) return {BlockVerdict::WrongNumber, {}};
  // The number is right by now. For expected 1, complement 252 ends here, while 255 was already
  // BadHeader because 1 & 1 & 255 is 1.
  if (complement != 255 - expected) return {BlockVerdict::BadComplement, {}};
  if (xmodem_checksum(data) != byte(XMODEM_BLOCK_SIZE - 1)) return {BlockVerdict::BadChecksum, {}};
  return {BlockVerdict::Accepted, data};
}

std::string build_crc_block(long number, std::string_view data, bool one_k, char fill) {
  const std::size_t size = one_k ? XMODEM_1K_DATA_SIZE : XMODEM_DATA_SIZE;
  const auto n = static_cast<unsigned char>(number & 0xFF);
  std::string b;
  b.reserve(size + 5);
  b.push_back(one_k ? STX : SOH);
  b.push_back(static_cast<char>(n));
  b.push_back(static_cast<char>(255 - n));
  b.append(data.substr(0, size));
  // Pads behind the three header bytes: 100 data bytes make 103, filled up to 131, and the CRC
  // brings the block to 133.
  b.resize(size + 3, fill);
  // Taken before the CRC bytes are appended, so it covers the padded data and neither the header
  // nor itself.
  const uint16_t crc = proto::crc16(std::string_view(b).substr(3));
  b.push_back(static_cast<char>(crc >> 8));
  b.push_back(static_cast<char>(crc & 0xFF));
  return b;
}

std::size_t crc_block_size(char first_byte) {
  return first_byte == STX ? XMODEM_1K_BLOCK_SIZE : XMODEM_CRC_BLOCK_SIZE;
}

namespace {

// Needs at least five bytes, since n - 5 would wrap below that; callers compare the block size
// first.
bool crc_matches(std::string_view block) {
  const std::size_t n = block.size();
  const uint16_t crc = proto::crc16(block.substr(3, n - 5));
  return static_cast<unsigned char>(block[n - 2]) == (crc >> 8) &&
         static_cast<unsigned char>(block[n - 1]) == (crc & 0xFF);
}

bool checksum_matches(std::string_view block) {
  const std::size_t n = block.size();
  return xmodem_checksum(block.substr(3, n - 4)) == static_cast<unsigned char>(block[n - 1]);
}

// The receiver's order of checks for a block of the size its first byte asks for.
BlockCheck judge(std::string_view buffer, int expected_block, bool crc) {
  const std::size_t size = buffer.size();
  if (size == 0) return {BlockVerdict::Empty, {}};
  if (size == 1 && buffer[0] == EOT) return {BlockVerdict::EndOfFile, {}};
  if (size == 1 && buffer[0] == CAN) return {BlockVerdict::Cancel, {}};
  // The buffer is not empty here, so its first byte can be read. 500 bytes after STX are Short,
  // though they exceed a 128-byte block.
  const std::size_t want = any_block_size(buffer[0], crc);
  if (size > want) return {BlockVerdict::Long, {}};
  if (size < want) return {BlockVerdict::Short, {}};

  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(buffer[i]); };
  const unsigned number = byte(1), complement = byte(2);
  const bool check_ok = crc ? crc_matches(buffer) : checksum_matches(buffer);
  const bool sound = complement == 255 - number && check_ok;
  const unsigned expected = static_cast<unsigned>(expected_block) & 0xFF;

  if ((byte(0) & number & complement) != 0) return {BlockVerdict::BadHeader, {}};
  if (number == ((expected + 255) & 0xFF) && sound) return {BlockVerdict::Repeat, {}};
  if (number != expected) return {BlockVerdict::WrongNumber, {}};
  if (complement != 255 - expected) return {BlockVerdict::BadComplement, {}};
  if (!check_ok) return {BlockVerdict::BadChecksum, {}};
  // Strips header and check value: 133 - 5 leaves 128, 1029 - 5 and 1028 - 4 leave 1024.
  return {BlockVerdict::Accepted, buffer.substr(3, want - (crc ? 5 : 4))};
}

}  // namespace

// Header and check value add 5 bytes with a CRC, 4 with a checksum: 133 or 1029 against 132 or
// 1028.
std::size_t any_block_size(char first_byte, bool crc) {
  const std::size_t data = first_byte == STX ? XMODEM_1K_DATA_SIZE : XMODEM_DATA_SIZE;
  return data + (crc ? 5 : 4);
}

BlockCheck check_crc_block(std::string_view buffer, int expected_block) { return judge(buffer, expected_block, true); }

BlockCheck check_any_block(std::string_view buffer, int expected_block, bool crc) {
  // The empty test must come first, as buffer[0] may not be read otherwise. A lone EOT or CAN
  // without crc also takes this path.
  if (!crc && (buffer.empty() || buffer[0] != STX)) return check_block(buffer, expected_block);
  return judge(buffer, expected_block, crc);
}

bool block_is_intact(std::string_view buffer, bool crc) {
  // The length guard protects the reads of the first three bytes; the exact size then makes the
  // check functions' subtractions valid.
  if (buffer.size() < 3 || buffer.size() != any_block_size(buffer[0], crc)) return false;
  const auto number = static_cast<unsigned char>(buffer[1]);
  if (static_cast<unsigned char>(buffer[2]) != 255 - number) return false;
  return crc ? crc_matches(buffer) : checksum_matches(buffer);
}

std::string build_checksum_1k_block(long number, std::string_view data, char fill) {
  std::string payload(data.substr(0, XMODEM_1K_DATA_SIZE));
  payload.resize(XMODEM_1K_DATA_SIZE, fill);
  const auto n = static_cast<unsigned char>(number & 0xFF);
  std::string b;
  b.reserve(XMODEM_1K_DATA_SIZE + 4);
  b.push_back(STX);
  b.push_back(static_cast<char>(n));
  b.push_back(static_cast<char>(255 - n));
  b += payload;
  b.push_back(static_cast<char>(xmodem_checksum(payload)));
  return b;
}

}  // namespace vox
