#pragma once
// ZMODEM frame headers: the constants both ends agree on, and the three header forms on the
// wire. A header is a type and four bytes that carry either a file position (least
// significant byte first) or four flag bytes (ZF3 first, ZF0 last). Hex headers are all
// printable and use CRC-16; binary headers are ZDLE-escaped and use CRC-16 or CRC-32.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vox::proto::zm {

inline constexpr uint8_t ZPAD = '*';
inline constexpr uint8_t ZDLE = 0x18;  // also CAN: five in a row cancel
inline constexpr uint8_t ZBIN = 'A';
inline constexpr uint8_t ZHEX = 'B';
inline constexpr uint8_t ZBIN32 = 'C';

enum FrameType : uint8_t {
  ZRQINIT = 0, ZRINIT = 1, ZSINIT = 2, ZACK = 3, ZFILE = 4, ZSKIP = 5, ZNAK = 6, ZABORT = 7,
  ZFIN = 8, ZRPOS = 9, ZDATA = 10, ZEOF = 11, ZFERR = 12, ZCRC = 13, ZCHALLENGE = 14,
  ZCOMPL = 15, ZCAN = 16, ZFREECNT = 17, ZCOMMAND = 18, ZSTDERR = 19,
};
inline constexpr int FRAME_TYPES = 20;

// How a data subpacket ends (the byte after ZDLE).
inline constexpr char ZCRCE = 'h';  // end of frame, header follows, no answer
inline constexpr char ZCRCG = 'i';  // more data follows, no answer
inline constexpr char ZCRCQ = 'j';  // more data follows, answer with ZACK
inline constexpr char ZCRCW = 'k';  // end of frame, answer with ZACK
inline constexpr char ZRUB0 = 'l';  // escaped 0x7F
inline constexpr char ZRUB1 = 'm';  // escaped 0xFF

// ZRINIT, ZF0: what the receiver can do.
inline constexpr uint8_t CANFDX = 0x01;   // full duplex
inline constexpr uint8_t CANOVIO = 0x02;  // receives while writing to disk
inline constexpr uint8_t CANBRK = 0x04;
inline constexpr uint8_t CANFC32 = 0x20;  // takes CRC-32 frames
inline constexpr uint8_t ESCCTL = 0x40;   // wants every control character escaped
inline constexpr uint8_t ESC8 = 0x80;
// ZSINIT, ZF0.
inline constexpr uint8_t TESCCTL = 0x40;
inline constexpr uint8_t TESC8 = 0x80;
// ZFILE, ZF0: conversion.
inline constexpr uint8_t ZCBIN = 1;
inline constexpr uint8_t ZCNL = 2;
inline constexpr uint8_t ZCRESUM = 3;
// ZFILE, ZF1: management.
inline constexpr uint8_t ZMNEWL = 1, ZMCRC = 2, ZMAPND = 3, ZMCLOB = 4, ZMNEW = 5, ZMDIFF = 6, ZMPROT = 7,
                         ZMCHNG = 8;
inline constexpr uint8_t ZMMASK = 0x1F;
inline constexpr uint8_t ZMSKNOLOC = 0x80;

enum class Encoding : uint8_t { Hex, Bin16, Bin32 };

struct Header {
  uint8_t type = ZRQINIT;
  std::array<uint8_t, 4> b{};  // ZP0..ZP3, which are ZF3..ZF0
  Encoding enc = Encoding::Hex;

  static Header with_pos(uint8_t type, uint32_t pos);
  static Header with_flags(uint8_t type, uint8_t f0, uint8_t f1 = 0, uint8_t f2 = 0, uint8_t f3 = 0);
  uint32_t pos() const {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  }
  uint8_t f0() const { return b[3]; }
  uint8_t f1() const { return b[2]; }
  uint8_t f2() const { return b[1]; }
  uint8_t f3() const { return b[0]; }
  bool operator==(const Header&) const = default;
};

// "**" ZDLE 'B', type, four bytes and CRC-16 as lower-case hex, CR, LF with the high bit
// set, and XON unless the type is ZACK or ZFIN (the peer may be holding output for it).
std::string encode_hex_header(const Header& h);

class Escaper;
// '*' ZDLE 'A' or 'C', then type, four bytes and the CRC, escaped.
std::string encode_bin_header(const Header& h, bool crc32, Escaper& esc);

// Frame types that a data subpacket follows.
inline bool has_data(uint8_t type) { return type == ZFILE || type == ZDATA || type == ZSINIT || type == ZCOMMAND; }

// Name of a frame type for notes and test output ("ZRPOS"); "type 42" for unknown.
std::string frame_name(uint8_t type);

// What our cancel sends: the run of CAN and as many backspaces that every ZMODEM, YMODEM and
// XMODEM peer stops on (the backspaces wipe the CANs from a remote shell's input line).
inline constexpr std::string_view CANCEL_SEQUENCE =
    "\x18\x18\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b\b\b";

}  // namespace vox::proto::zm
