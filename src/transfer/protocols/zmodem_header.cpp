/*
 * Builds headers and writes them in the hex or binary wire form. Both forms take the CRC over the
 * same five raw bytes, type first, before any hex or escape coding, which is how the decoder
 * checks them.
 */
#include "transfer/protocols/zmodem_header.h"

#include "transfer/protocols/crc.h"
#include "transfer/protocols/zmodem_subpacket.h"

namespace vox::proto::zm {
namespace {

constexpr char HEX[] = "0123456789abcdef";

void put_hex(std::string& out, uint8_t v) {
  out += HEX[v >> 4];
  out += HEX[v & 15];
}

// The view points into the caller's buf, which must outlive it.
std::string_view raw5(const Header& h, char (&buf)[5]) {
  buf[0] = static_cast<char>(h.type);
  for (int i = 0; i < 4; ++i) buf[i + 1] = static_cast<char>(h.b[i]);
  return {buf, 5};
}

}  // namespace

Header Header::with_pos(uint8_t type, uint32_t pos) {
  Header h;
  h.type = type;
  // Low byte first: position 0x12345678 is stored as 78 56 34 12.
  h.b = {uint8_t(pos), uint8_t(pos >> 8), uint8_t(pos >> 16), uint8_t(pos >> 24)};
  return h;
}

Header Header::with_flags(uint8_t type, uint8_t f0, uint8_t f1, uint8_t f2, uint8_t f3) {
  Header h;
  h.type = type;
  // Flags run the other way from positions: f0 = 0x23 alone gives 00 00 00 23.
  h.b = {f3, f2, f1, f0};
  return h;
}

std::string encode_hex_header(const Header& h) {
  std::string out = "**\x18" "B";
  char buf[5];
  uint16_t crc = crc16(raw5(h, buf));
  // ZRPOS at 1024 gives the digits 0900040000, then four digits of CRC.
  put_hex(out, h.type);
  for (uint8_t v : h.b) put_hex(out, v);
  put_hex(out, uint8_t(crc >> 8));
  put_hex(out, uint8_t(crc));
  out += "\r\x8a";
  if (h.type != ZACK && h.type != ZFIN) out += '\x11';
  return out;
}

std::string encode_bin_header(const Header& h, bool crc32_frames, Escaper& esc) {
  std::string out = "*\x18";
  out += crc32_frames ? 'C' : 'A';
  char buf[5];
  std::string_view raw = raw5(h, buf);
  esc.append(out, raw);
  if (crc32_frames) {
    uint32_t c = crc32(raw);
    // The CRC bytes are escaped too, since they can take any value, ZDLE included.
    for (int i = 0; i < 4; ++i) esc.append(out, uint8_t(c >> (8 * i)));
  } else {
    uint16_t c = crc16(raw);
    esc.append(out, uint8_t(c >> 8));
    esc.append(out, uint8_t(c));
  }
  return out;
}

std::string frame_name(uint8_t type) {
  static const char* const NAMES[FRAME_TYPES] = {
      "ZRQINIT", "ZRINIT", "ZSINIT", "ZACK", "ZFILE", "ZSKIP", "ZNAK", "ZABORT", "ZFIN", "ZRPOS",
      "ZDATA", "ZEOF", "ZFERR", "ZCRC", "ZCHALLENGE", "ZCOMPL", "ZCAN", "ZFREECNT", "ZCOMMAND", "ZSTDERR"};
  // The names are indexed by type and must keep the order of FrameType; the check keeps an unknown
  // type from reading past the table.
  if (type < FRAME_TYPES) return NAMES[type];
  return "type " + std::to_string(type);
}

}  // namespace vox::proto::zm
