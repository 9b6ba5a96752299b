// The ZMODEM codecs by table: header forms, escaping, subpackets, ZFILE information, and the
// streaming decoder's behaviour with chunked, damaged and hostile input.
#include <gtest/gtest.h>

#include <random>

#include "transfer/protocols/crc.h"
#include "transfer/protocols/zmodem_decoder.h"
#include "transfer/protocols/zmodem_header.h"
#include "transfer/protocols/zmodem_subpacket.h"

namespace vox::proto::zm {
namespace {

using namespace std::string_literals;

// Drains every event after each push, so the results come in wire order however the bytes are cut.
// The default chunk is larger than any input here and gives a single push; empty input gives none.
// The caller keeps the decoder and can look at its state afterwards.
std::vector<Event> decode_all(Decoder& d, std::string_view bytes, std::size_t chunk = 1 << 20) {
  std::vector<Event> out;
  for (std::size_t i = 0; i < bytes.size(); i += chunk) {
    d.push(bytes.substr(i, chunk));
    while (auto e = d.next()) out.push_back(std::move(*e));
  }
  return out;
}

TEST(ZmodemCrc, CheckValuesAndChainingAtEveryLength) {
  EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc16("123456789"), 0x31C3u);
  // Against the plain bitwise definition, over lengths and splits that cross the 8-byte steps.
  std::mt19937 rng(1);
  std::string data(100, '\0');
  for (auto& c : data) c = static_cast<char>(rng());
  for (std::size_t n = 0; n <= data.size(); ++n) {
    // CRC-32 taken low bit first: start with all ones, XOR each byte into the low end, shift eight
    // times, invert at the end. For n = 0 this leaves ~0xFFFFFFFF = 0.
    uint32_t want = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
      want ^= static_cast<uint8_t>(data[i]);
      for (int b = 0; b < 8; ++b) want = (want & 1) ? (want >> 1) ^ 0xEDB88320u : want >> 1;
    }
    want = ~want;
    std::string_view v(data.data(), n);
    ASSERT_EQ(crc32(v), want) << n;
    // The second argument carries the CRC of the bytes before. At n = 100 the split is 33 and 67
    // bytes; below n = 3 the first part is empty, so its CRC must change nothing when passed on.
    ASSERT_EQ(crc32(v.substr(n / 3), crc32(v.substr(0, n / 3))), want) << n;
  }
}

TEST(ZmodemHeader, HexHeadersAreWhatPeersSend) {
  // The wire literals are split after \x18 because the B and the digits behind it would otherwise
  // be read as part of the hex escape.
  struct Case { Header h; std::string wire; };
  const Case cases[] = {
      {Header::with_pos(ZRQINIT, 0), "**\x18" "B00000000000000\r\x8a\x11"s},
      {Header::with_flags(ZRINIT, CANFDX | CANOVIO | CANFC32), "**\x18" "B0100000023be50\r\x8a\x11"s},
      {Header::with_pos(ZFIN, 0), "**\x18" "B0800000000022d\r\x8a"s},  // no XON after ZFIN
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_hex_header(c.h), c.wire) << frame_name(c.h.type);
    Decoder d;
    auto ev = decode_all(d, c.wire);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].kind, Event::Head);
    EXPECT_EQ(ev[0].header, c.h);
  }
  // Positions go low byte first, but flags fill the bytes from the other end: in the ZRINIT row
  // above, the first flag byte 0x23 is the fourth one on the wire.
  EXPECT_EQ(Header::with_pos(ZRPOS, 0x12345678).b, (std::array<uint8_t, 4>{0x78, 0x56, 0x34, 0x12}));
  EXPECT_EQ(Header::with_flags(ZFILE, 1, 2, 3, 4).f1(), 2);
}

TEST(ZmodemHeader, EveryFormRoundTripsInAnyChunking) {
  std::mt19937 rng(7);
  for (int type = 0; type <= 19; ++type) {  // ZRQINIT to ZSTDERR
    for (int form = 0; form < 3; ++form) {
      Header h = Header::with_pos(static_cast<uint8_t>(type), rng());
      if (has_data(h.type)) continue;  // those are followed by a subpacket, tested below
      // Form 0 is hex, 1 is binary with CRC-32, and 2 is binary with CRC-16 and all control
      // characters escaped.
      Escaper esc(form == 2);
      std::string wire = form == 0 ? encode_hex_header(h) : encode_bin_header(h, form == 1, esc);
      // The decoder notes which form a header arrived in, so the expected header must be given the
      // same one.
      h.enc = form == 0 ? Encoding::Hex : form == 1 ? Encoding::Bin32 : Encoding::Bin16;
      for (std::size_t chunk : {1u, 3u, 1000u}) {
        Decoder d;
        // The noise holds a lone '*' and a ZDLE with the wrong letter after it. Neither may raise
        // an event, not even BadHead, or the count of one fails.
        auto ev = decode_all(d, "line noise\r\n*x\x18Z" + wire, chunk);
        ASSERT_EQ(ev.size(), 1u) << type << " form " << form;
        EXPECT_EQ(ev[0].kind, Event::Head);
        EXPECT_EQ(ev[0].header, h);
      }
    }
  }
}

TEST(ZmodemHeader, DamageIsReportedAndTheNextHeaderStillComes) {
  Escaper esc;
  std::string good = encode_hex_header(Header::with_pos(ZRPOS, 4096));
  std::string bin = encode_bin_header(Header::with_pos(ZEOF, 77), true, esc);
  std::string bad_hex = good;
  // Characters 0 to 3 are the start of the header, 4 and 5 the type, 6 to 13 the position. All are
  // still hex digits after this change, so only the CRC can tell.
  bad_hex[6] = '9';  // a digit changed: CRC fails
  std::string bad_bin = bin;
  bad_bin[4] ^= 0x01;
  std::string not_hex = good;
  not_hex[8] = 'x';
  for (const auto& damaged : {bad_hex, bad_bin, not_hex}) {
    Decoder d;
    auto ev = decode_all(d, damaged + good);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].kind, Event::BadHead);
    EXPECT_EQ(ev[1].kind, Event::Head);
    EXPECT_EQ(ev[1].header.pos(), 4096u);
  }
}

TEST(ZmodemEscape, TableOfEveryByte) {
  for (int c = 0; c < 256; ++c) {
    bool special = c == 0x18 || c == 0x10 || c == 0x11 || c == 0x13 || c == 0x98 || c == 0x90 || c == 0x91 ||
                   c == 0x93;
    // True for 0x00-0x1F and for the same range with the high bit set, 0x80-0x9F.
    bool control = (c & 0x60) == 0;
    for (bool ctl : {false, true}) {
      // A new Escaper for each byte, because it remembers the byte before: a CR following '@'
      // would be escaped even with ctl off.
      Escaper esc(ctl);
      std::string out;
      esc.append(out, static_cast<uint8_t>(c));
      std::string plain(1, static_cast<char>(c));
      std::string escaped = "\x18"s + static_cast<char>(c ^ 0x40);
      EXPECT_EQ(out, (special || (ctl && control)) ? escaped : plain) << "byte " << c << " ctl " << ctl;
    }
  }
}

TEST(ZmodemEscape, CarriageReturnAfterAt) {
  struct Case { std::string in, out; };
  // The high bit is ignored on both characters: 0xC0 counts as '@', and 0x8D as CR, which goes out
  // as 0x8D ^ 0x40 = 0xCD. Only the byte directly before matters, so "@a\r" stays as it is.
  const Case cases[] = {
      {"@\r", "@\x18M"}, {"\xc0\r", "\xc0\x18M"}, {"@\x8d", "@\x18\xcd"}, {"a\r", "a\r"}, {"@a\r", "@a\r"},
  };
  for (const auto& c : cases) {
    Escaper esc(false);
    std::string out;
    esc.append(out, c.in);
    EXPECT_EQ(out, c.out);
  }
  // The '@' may end one call and the CR start the next.
  Escaper esc(false);
  std::string out;
  esc.append(out, "x@");
  esc.append(out, "\r");
  EXPECT_EQ(out, "x@\x18M");
}

std::string every_byte(std::size_t n) {
  std::string s(n, '\0');
  // 7 is odd, so each full run of 256 holds every value once. The i / 256 term shifts each run by
  // one, so that blocks differ: s[0] is 0 and s[256] is 1.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return s;
}

TEST(ZmodemSubpacket, EveryEndAndCrcRoundTrips) {
  // The last payload doubles in size when escaped; sent raw, its run of ZDLEs would read as a
  // cancel.
  const std::string payloads[] = {"", "x", every_byte(256), every_byte(1024), std::string(100, '\x18')};
  // This variable hides the crc32() function inside the loop.
  for (bool crc32 : {false, true}) {
    for (bool ctl : {false, true}) {
      for (char end : {ZCRCG, ZCRCQ, ZCRCW, ZCRCE}) {
        for (const auto& p : payloads) {
          Escaper esc(ctl);
          Header h = Header::with_pos(ZDATA, 0);
          std::string wire = encode_bin_header(h, crc32, esc);
          append_subpacket(wire, p, end, crc32, esc);
          // ZCRCG and ZCRCQ leave the frame open, so another subpacket has to close it before
          // in_data() can turn false.
          if (end == ZCRCG || end == ZCRCQ) append_subpacket(wire, "tail", ZCRCE, crc32, esc);
          if (ctl) {
            // Only ZDLE itself and the XON after ZCRCW go out raw.
            for (char c : wire) {
              if (c != '\x18' && c != '\x11') {
                EXPECT_NE(static_cast<uint8_t>(c) & 0x60, 0) << "raw control " << int(c);
              }
            }
          }
          for (std::size_t chunk : {1u, 5u, 4096u}) {
            Decoder d;
            auto ev = decode_all(d, wire, chunk);
            std::size_t want = (end == ZCRCG || end == ZCRCQ) ? 3 : 2;
            ASSERT_EQ(ev.size(), want);
            EXPECT_EQ(ev[1].kind, Event::Data);
            EXPECT_EQ(ev[1].data, p);
            EXPECT_EQ(ev[1].end, end);
            if (want == 3) {
              EXPECT_EQ(ev[2].data, "tail");
            }
            EXPECT_FALSE(d.in_data());  // the frame ended
          }
        }
      }
    }
  }
}

TEST(ZmodemSubpacket, DecoderTakesWhatOtherSendersPut) {
  // Raw XON/XOFF are flow control, never data; ZRUB0/ZRUB1 stand for 0x7F and 0xFF; control
  // characters a sender left unescaped are data unless we asked for them to be escaped.
  std::string body = "a\x11" "b\x13\x91\x93" "c\x18l\x18m\x01";
  std::string wire = encode_bin_header(Header::with_pos(ZDATA, 0), false, *std::make_unique<Escaper>());
  std::string tail;
  Escaper esc(false);
  append_subpacket(tail, "abc\x7f\xff\x01", ZCRCE, false, esc);  // the CRC of what it means
  // ZDLE 'h' is ZCRCE on the wire. What follows is the CRC, still escaped, and can be put behind
  // the hand-made body as it is.
  std::string crc = tail.substr(tail.find("\x18h") + 2);
  std::string framed = wire + body + "\x18h" + crc;
  Decoder d;
  auto ev = decode_all(d, framed);
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[1].kind, Event::Data);
  EXPECT_EQ(ev[1].data, "abc\x7f\xff\x01");

  Decoder strict;
  strict.set_drop_raw_controls(true);
  ev = decode_all(strict, framed);
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[1].kind, Event::BadData);  // the raw 0x01 was dropped: the CRC no longer fits
}

TEST(ZmodemSubpacket, DamageOverlengthAndCancel) {
  Escaper esc;
  std::string head = encode_bin_header(Header::with_pos(ZDATA, 0), true, esc);
  std::string next = encode_hex_header(Header::with_pos(ZEOF, 5));
  std::string good = head;
  append_subpacket(good, every_byte(600), ZCRCE, true, esc);

  std::string flipped = good;
  // This lands inside the payload, which takes at least 600 bytes on the wire, and leaves the end
  // of the subpacket in place.
  flipped[head.size() + 300] ^= 0x04;
  std::string bad_escape = head + "abc\x18\x7f" + "def";
  Decoder small(512);
  // Each row holds its own copy of a decoder, so no state passes from one case to the next. The
  // 600-byte payload is over the limit of 512 in the last one.
  for (auto [dec, wire, why] : {std::tuple{Decoder(), flipped, "data CRC error"}, {Decoder(), bad_escape, "bad escape"},
                                {small, good, "subpacket too long"}}) {
    auto ev = decode_all(dec, wire + next);
    ASSERT_EQ(ev.size(), 3u) << why;
    EXPECT_EQ(ev[1].kind, Event::BadData);
    EXPECT_STREQ(ev[1].why, why);
    EXPECT_EQ(ev[2].kind, Event::Head);  // found again after the damage
    EXPECT_EQ(ev[2].header.type, ZEOF);
  }
  // An endless subpacket costs no more than the maximum.
  Decoder d(1024);
  d.push(head);
  // Takes the ZDATA header out first, leaving the decoder inside a subpacket when the flood
  // starts.
  while (d.next()) {}
  std::string flood(4096, 'A');
  int bad = 0;
  for (int i = 0; i < 100; ++i) {
    d.push(flood);
    while (auto e = d.next()) bad += e->kind == Event::BadData;
  }
  // 409600 bytes come in against a limit of 1024. The first overrun is reported once; after that
  // the decoder is looking for a header, and plain 'A's raise nothing.
  EXPECT_EQ(bad, 1);

  for (std::string cancel : {"\x18\x18\x18\x18\x18"s, "\x18\x18\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b\b\b"s}) {
    Decoder c;
    // Cancels in the middle of a subpacket. With 7-byte pushes the run of ten CANs has to be
    // recognised across calls, and the backspaces after it must add no event.
    auto ev = decode_all(c, good.substr(0, head.size() + 100) + cancel, 7);
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back().kind, Event::Cancel);
  }
  Decoder four;
  // Four CANs are one short of a cancel, and the '*' that follows breaks the run before the
  // header's own ZDLE.
  auto ev = decode_all(four, "\x18\x18\x18\x18" + next);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].kind, Event::Head);
}

TEST(ZmodemFileInfo, EncodeAndParse) {
  FileInfo f{"report.txt", 1025, 014000000000, 0100644, 2, 3000};
  std::string wire = encode_file_info(f);
  // Length and the last three numbers are decimal, time and mode octal. The literal is split after
  // \0 so that the digits don't join the escape.
  EXPECT_EQ(wire, "report.txt\0" "1025 14000000000 100644 0 2 3000\0"s);
  EXPECT_EQ(parse_file_info(wire), f);

  struct Case { std::string in; std::optional<FileInfo> want; };
  // Only an empty name makes the parse fail. A length that is missing, not a number or too large
  // becomes nullopt and the name is kept; fields left out get their defaults, and anything after
  // the second NUL is ignored.
  const Case cases[] = {
      {"a\0"s, FileInfo{"a", std::nullopt, 0, 0, std::nullopt, std::nullopt}},
      {"a"s, FileInfo{"a", std::nullopt, 0, 0, std::nullopt, std::nullopt}},
      {"a\0" "12"s, FileInfo{"a", 12, 0, 0, std::nullopt, std::nullopt}},
      {"a\0" "12 777 644\0garbage"s, FileInfo{"a", 12, 0777, 0644, std::nullopt, std::nullopt}},
      {"a\0" "x12"s, FileInfo{"a", std::nullopt, 0, 0, std::nullopt, std::nullopt}},
      {"a\0" "99999999999999999999999"s, FileInfo{"a", std::nullopt, 0, 0, std::nullopt, std::nullopt}},
      {"\0" "12"s, std::nullopt},
      {""s, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_file_info(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace vox::proto::zm
