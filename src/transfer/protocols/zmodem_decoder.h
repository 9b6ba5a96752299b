#pragma once
// The streaming ZMODEM decoder: bytes go in as they arrive, in chunks of any size, and
// headers and data subpackets come out. Garbage before a header is skipped; a damaged
// header or subpacket is reported and the decoder looks for the next header. Memory is
// bounded: a subpacket longer than the maximum is an error, and the input kept is only what
// was pushed and not yet decoded (push again only after next() returned nothing).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "transfer/protocols/zmodem_header.h"

namespace vox::proto::zm {

// The largest data subpacket we take (senders use up to 1024, some 8192).
inline constexpr std::size_t MAX_SUBPACKET = 8192;

struct Event {
  enum Kind { Head, Data, BadHead, BadData, Cancel } kind = Head;
  Header header;       // Head
  std::string data;    // Data: the decoded bytes
  char end = 0;        // Data: ZCRCE, ZCRCG, ZCRCQ or ZCRCW
  const char* why = "";  // BadHead, BadData
};

class Decoder {
 public:
  explicit Decoder(std::size_t max_data = MAX_SUBPACKET) : max_data_(max_data) { set_drop_raw_controls(false); }
  void push(std::string_view bytes);
  std::optional<Event> next();
  // Forget any partial header or subpacket and look for a header (after we asked the
  // sender to go back, the data still coming is stale).
  void expect_header();
  // Drop unescaped control characters as line noise (we asked for ESCCTL).
  void set_drop_raw_controls(bool on);
  bool in_data() const { return mode_ == Mode::Sub; }
  // Input pushed and not decoded yet, handed back (the bytes after the last header that are
  // not ZMODEM at all), less the end of a hex header still to come (its CR, LF and XON); push
  // and take again to go on dropping that end from bytes that came later.
  std::string take_rest();

 private:
  enum class Mode { Seek, Pad, Dle, Hex, Bin, HexTail, Sub, SubCrc };
  std::optional<Event> step(uint8_t c);
  std::optional<Event> finish_header();
  std::optional<Event> finish_sub();
  std::optional<Event> bad_data(const char* why);
  // Decodes one escaped byte: -1 nothing yet, -2 error, 256+end for a frame end, else the byte.
  int unescape(uint8_t c);

  std::size_t max_data_;
  bool drop_ctl_ = false;
  std::array<bool, 256> plain_{};  // a byte that stands for itself inside a subpacket
  std::string in_;
  std::size_t at_ = 0;
  Mode mode_ = Mode::Seek;
  int cans_ = 0;
  bool zdle_ = false;
  Encoding enc_ = Encoding::Hex;
  uint8_t hb_[9]{};  // header bytes: type, four, CRC up to four
  int hn_ = 0, hneed_ = 0;
  int nibble_ = -1;
  int tail_ = 0;
  bool pending_sub_ = false;  // the header just read has data behind it
  bool sub32_ = false;
  std::string data_;
  char end_ = 0;
  uint8_t crcb_[4]{};
  int crcn_ = 0;
};

}  // namespace vox::proto::zm
