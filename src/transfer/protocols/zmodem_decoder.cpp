/*
 * Turns a byte stream into header, data, damage and cancel events with a state machine whose whole
 * position lives in members, so input may be cut at any byte. Pushed bytes are buffered, and the
 * event loop copies runs of ordinary subpacket bytes in bulk and passes the rest one by one to the
 * state step. Completed headers and subpackets go through a CRC check that also picks the next
 * state. Damage drops the partial item and returns to hunting for a pad character. A call stops at
 * its first event, so the caller repeats it until it yields nothing.
 */
#include "transfer/protocols/zmodem_decoder.h"

#include "transfer/protocols/crc.h"

namespace vox::proto::zm {
namespace {

// XON and XOFF, with the high bit clear or set.
bool is_flow(uint8_t c) { return c == 0x11 || c == 0x13 || c == 0x91 || c == 0x93; }

int hex_value(uint8_t c) {
  c &= 0x7F;
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Results outside 0..255, so they cannot be mistaken for a decoded byte: ZCRCG (105) comes back as
// 361, while a data byte 105 stays 105.
constexpr int NOTHING = -1, ESC_ERROR = -2, FRAME_END = 256;

}  // namespace

void Decoder::push(std::string_view bytes) {
  if (at_ >= in_.size()) {
    in_.clear();
    at_ = 0;
  }
  in_.append(bytes);
}

std::string Decoder::take_rest() {
  // The CR, LF and XON that end a hex header are the header's, also when they arrive after
  // it: what follows a sender's last header on a screen must not start with a stray glyph.
  while (mode_ == Mode::HexTail && at_ < in_.size()) {
    const uint8_t c = static_cast<uint8_t>(in_[at_]);
    if (tail_ < 2 && ((c & 0x7F) == '\r' || (c & 0x7F) == '\n')) {
      ++tail_;
      ++at_;
      continue;
    }
    // One XON at most is dropped, and the state change then ends the loop. If input runs out
    // earlier, the mode stays HexTail and a later push and take carries on.
    if (is_flow(c)) ++at_;
    mode_ = pending_sub_ ? Mode::Sub : Mode::Seek;
  }
  std::string r = in_.substr(at_ < in_.size() ? at_ : in_.size());
  in_.clear();
  at_ = 0;
  return r;
}

// Input already pushed is kept, so a header further along in it is still found.
void Decoder::expect_header() {
  mode_ = Mode::Seek;
  zdle_ = false;
  data_.clear();
}

void Decoder::set_drop_raw_controls(bool on) {
  drop_ctl_ = on;
  // Must mark as special whatever unescape() drops or treats as an escape, because the bulk copy
  // in next() bypasses unescape(). The 0x60 test matches 0x00-0x1F and 0x80-0x9F.
  for (int c = 0; c < 256; ++c) {
    bool special = c == ZDLE || is_flow(static_cast<uint8_t>(c)) || (on && (c & 0x60) == 0);
    plain_[c] = !special;
  }
}

std::optional<Event> Decoder::next() {
  const std::size_t n = in_.size();
  const char* in = in_.data();
  while (at_ < n) {
    // The bulk of a data subpacket: a run of plain bytes straight into the buffer.
    if (mode_ == Mode::Sub && !zdle_) {
      std::size_t j = at_;
      while (j < n && plain_[static_cast<uint8_t>(in[j])]) ++j;
      if (j > at_) {
        std::size_t len = j - at_;
        if (data_.size() + len > max_data_) {
          // Consumes what would have fitted plus the first byte too many, as the bytewise path
          // does: with a limit of 8192, 8190 held and a run of 10, it moves on by 3.
          at_ += max_data_ - data_.size() + 1;
          cans_ = 0;
          return bad_data("subpacket too long");
        }
        data_.append(in + at_, len);
        at_ = j;
        cans_ = 0;
        continue;
      }
    }
    uint8_t c = static_cast<uint8_t>(in[at_++]);
    if (c == ZDLE) {
      // Counted in all modes and across pushes; a different byte, even XON, restarts the count.
      if (++cans_ >= 5) {
        cans_ = 0;
        expect_header();
        Event e;
        e.kind = Event::Cancel;
        return e;
      }
    } else {
      cans_ = 0;
    }
    if (auto e = step(c)) return e;
  }
  in_.clear();
  at_ = 0;
  return std::nullopt;
}

int Decoder::unescape(uint8_t c) {
  if (!zdle_) {
    if (c == ZDLE) {
      zdle_ = true;
      return NOTHING;
    }
    if (is_flow(c)) return NOTHING;
    if (drop_ctl_ && (c & 0x60) == 0) return NOTHING;
    return c;
  }
  // The escape stays open here, so noise between ZDLE and its partner does not break the pair.
  if (c == ZDLE || is_flow(c)) return NOTHING;  // a run of CAN is counted above; XON/XOFF are noise
  if (drop_ctl_ && (c & 0x60) == 0) return NOTHING;
  zdle_ = false;
  if (c >= ZCRCE && c <= ZCRCW) return FRAME_END + c;
  if (c == ZRUB0) return 0x7F;
  if (c == ZRUB1) return 0xFF;
  // Undoes the flip of bit 6: ZDLE 0x58 gives 0x18, and ZDLE 0xD1 gives 0x91.
  if ((c & 0x60) == 0x40) return c ^ 0x40;
  return ESC_ERROR;
}

std::optional<Event> Decoder::bad_data(const char* why) {
  expect_header();
  Event e;
  e.kind = Event::BadData;
  e.why = why;
  return e;
}

std::optional<Event> Decoder::step(uint8_t c) {
  switch (mode_) {
    case Mode::Seek:
      if ((c & 0x7F) == ZPAD) mode_ = Mode::Pad;
      return std::nullopt;
    case Mode::Pad:
      if ((c & 0x7F) == ZPAD) return std::nullopt;
      mode_ = c == ZDLE ? Mode::Dle : Mode::Seek;
      return std::nullopt;
    case Mode::Dle:
      switch (c & 0x7F) {
        case ZHEX:
          mode_ = Mode::Hex;
          enc_ = Encoding::Hex;
          hn_ = 0;
          nibble_ = -1;
          return std::nullopt;
        case ZBIN:
        case ZBIN32:
          mode_ = Mode::Bin;
          enc_ = (c & 0x7F) == ZBIN ? Encoding::Bin16 : Encoding::Bin32;
          hn_ = 0;
          // Type, four bytes, then a CRC of two or four.
          hneed_ = enc_ == Encoding::Bin16 ? 7 : 9;
          zdle_ = false;
          return std::nullopt;
        default:
          // Not a header we know; it may be the start of a real one.
          mode_ = (c & 0x7F) == ZPAD ? Mode::Pad : Mode::Seek;
          return std::nullopt;
      }
    case Mode::Hex: {
      int v = hex_value(c);
      if (v < 0) {
        // The offending character may itself be the pad of a new header, so it is not thrown away.
        mode_ = (c & 0x7F) == ZPAD ? Mode::Pad : Mode::Seek;
        Event e;
        e.kind = Event::BadHead;
        e.why = "bad hex header";
        return e;
      }
      if (nibble_ < 0) {
        nibble_ = v;
        return std::nullopt;
      }
      hb_[hn_++] = static_cast<uint8_t>(nibble_ << 4 | v);
      nibble_ = -1;
      if (hn_ < 7) return std::nullopt;
      tail_ = 0;
      return finish_header();
    }
    case Mode::HexTail:
      // CR and LF (either parity) end a hex header; anything else belongs to what follows.
      if (tail_ < 2 && ((c & 0x7F) == '\r' || (c & 0x7F) == '\n')) {
        ++tail_;
        return std::nullopt;
      }
      mode_ = pending_sub_ ? Mode::Sub : Mode::Seek;
      // This byte is not part of the tail, so it is handled again in the new mode. That mode is
      // Sub or Seek, so the recursion goes one level deep.
      return step(c);
    case Mode::Bin: {
      int v = unescape(c);
      if (v == NOTHING) return std::nullopt;
      // A frame end has no place in a header, so it counts as damage like an invalid escape.
      if (v < 0 || v >= FRAME_END) {
        mode_ = Mode::Seek;
        zdle_ = false;
        Event e;
        e.kind = Event::BadHead;
        e.why = "bad escape in header";
        return e;
      }
      hb_[hn_++] = static_cast<uint8_t>(v);
      if (hn_ < hneed_) return std::nullopt;
      return finish_header();
    }
    case Mode::Sub: {
      int v = unescape(c);
      if (v == NOTHING) return std::nullopt;
      if (v == ESC_ERROR) return bad_data("bad escape");
      if (v >= FRAME_END) {
        // Kept until the CRC is in, since the CRC covers this character too.
        end_ = static_cast<char>(v - FRAME_END);
        mode_ = Mode::SubCrc;
        crcn_ = 0;
        return std::nullopt;
      }
      // Escaped bytes arrive here singly and miss the bulk copy's limit check.
      if (data_.size() >= max_data_) return bad_data("subpacket too long");
      data_ += static_cast<char>(v);
      return std::nullopt;
    }
    case Mode::SubCrc: {
      int v = unescape(c);
      if (v == NOTHING) return std::nullopt;
      if (v < 0 || v >= FRAME_END) return bad_data("bad escape in CRC");
      crcb_[crcn_++] = static_cast<uint8_t>(v);
      if (crcn_ < (sub32_ ? 4 : 2)) return std::nullopt;
      return finish_sub();
    }
  }
  return std::nullopt;
}

std::optional<Event> Decoder::finish_header() {
  std::string_view raw(reinterpret_cast<const char*>(hb_), 5);
  bool ok;
  if (enc_ == Encoding::Bin32) {
    // The 32-bit CRC travels least significant byte first, the 16-bit one most significant byte
    // first.
    uint32_t got = uint32_t(hb_[5]) | uint32_t(hb_[6]) << 8 | uint32_t(hb_[7]) << 16 | uint32_t(hb_[8]) << 24;
    ok = crc32(raw) == got;
  } else {
    ok = crc16(raw) == (uint16_t(hb_[5]) << 8 | hb_[6]);
  }
  Event e;
  if (!ok) {
    mode_ = Mode::Seek;
    e.kind = Event::BadHead;
    e.why = "header CRC error";
    return e;
  }
  e.kind = Event::Head;
  e.header.type = hb_[0];
  for (int i = 0; i < 4; ++i) e.header.b[i] = hb_[i + 1];
  e.header.enc = enc_;
  if (has_data(e.header.type)) {
    // The header's form fixes the CRC width for all subpackets of its frame.
    sub32_ = enc_ == Encoding::Bin32;
    data_.clear();
    zdle_ = false;
  }
  if (enc_ == Encoding::Hex) {
    // A hex header with data behind it is unusual; its tail is skipped first either way.
    mode_ = Mode::HexTail;
    tail_ = 0;
  } else {
    mode_ = has_data(e.header.type) ? Mode::Sub : Mode::Seek;
  }
  // Read when HexTail ends, to choose between Sub and Seek.
  pending_sub_ = has_data(e.header.type);
  return e;
}

std::optional<Event> Decoder::finish_sub() {
  std::string_view e1(&end_, 1);
  bool ok;
  if (sub32_) {
    uint32_t got = uint32_t(crcb_[0]) | uint32_t(crcb_[1]) << 8 | uint32_t(crcb_[2]) << 16 | uint32_t(crcb_[3]) << 24;
    // Continues the CRC of the data over the end character, as if both were one string.
    ok = crc32(e1, crc32(data_)) == got;
  } else {
    ok = crc16(e1, crc16(data_)) == (uint16_t(crcb_[0]) << 8 | crcb_[1]);
  }
  if (!ok) return bad_data("data CRC error");
  Event e;
  e.kind = Event::Data;
  e.end = end_;
  e.data = data_;
  data_.clear();
  // After ZCRCG or ZCRCQ another subpacket follows directly; ZCRCE and ZCRCW close the frame, so a
  // header must come next.
  mode_ = (end_ == ZCRCG || end_ == ZCRCQ) ? Mode::Sub : Mode::Seek;
  return e;
}

}  // namespace vox::proto::zm
