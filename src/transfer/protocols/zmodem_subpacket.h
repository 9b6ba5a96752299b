#pragma once
// ZDLE escaping and ZMODEM data subpackets, and the ZFILE subpacket's file information.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vox::proto::zm {

// Escapes bytes for the line. Always: ZDLE, DLE, XON, XOFF and those with the high bit set,
// and CR after '@' (either parity; "@CR" starts a command on some networks). With ctl, every
// control character too (0x00-0x1F and 0x80-0x9F), so the stream passes through flow
// control, telnet and line disciplines that eat or add control characters.
class Escaper {
 public:
  explicit Escaper(bool ctl = true);
  bool controls() const { return ctl_; }
  void append(std::string& out, std::string_view data);
  void append(std::string& out, uint8_t c);

 private:
  bool ctl_;
  std::array<uint8_t, 256> kind_{};  // 0 plain, 1 escape, 2 escape after '@'
  uint8_t last_ = 0;
};

// Appends data, ZDLE and end, and the CRC (16-bit big-endian, 32-bit little-endian) over
// the data and end, escaped; after ZCRCW an XON, as the receiver may have sent XOFF while
// it wrote.
void append_subpacket(std::string& out, std::string_view data, char end, bool crc32, Escaper& esc);

// The ZFILE subpacket: name NUL, then "length mtime mode serial files-left bytes-left" with
// mtime and mode in octal, NUL. Senders may stop after any field.
struct FileInfo {
  std::string name;
  std::optional<int64_t> length;
  int64_t mtime = 0;
  uint32_t mode = 0;
  std::optional<int64_t> files_left;
  std::optional<int64_t> bytes_left;
  bool operator==(const FileInfo&) const = default;
};
std::string encode_file_info(const FileInfo& f);
// Null for a subpacket with no name. Fields that do not parse are left unknown.
std::optional<FileInfo> parse_file_info(std::string_view data);

}  // namespace vox::proto::zm
