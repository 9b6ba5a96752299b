/*
 * Builds the bytes of a data subpacket and turns file information into the text carried in one,
 * and back. The constructor sorts all 256 byte values into a table once; both append overloads
 * look bytes up there and keep the last raw byte in last_, so one Escaper must see its stream in
 * order. append_subpacket passes data and CRC through it but writes ZDLE and the end character
 * raw, as escaping them would hide the end.
 */
#include "transfer/protocols/zmodem_subpacket.h"

#include "transfer/protocols/crc.h"
#include "transfer/protocols/zmodem_header.h"

namespace vox::proto::zm {

Escaper::Escaper(bool ctl) : ctl_(ctl) {
  for (int c = 0; c < 256; ++c) {
    uint8_t k = 0;
    switch (c) {
      case ZDLE: case 0x10: case 0x11: case 0x13:
      case ZDLE | 0x80: case 0x90: case 0x91: case 0x93: k = 1; break;
      case 0x0D: case 0x8D: k = 2; break;
      default: break;
    }
    // The mask ignores the parity bit. Coming after the switch, this also turns CR from 2 into 1,
    // so with ctl it is escaped whatever precedes it.
    if (ctl && (c & 0x60) == 0) k = 1;
    kind_[c] = k;
  }
}

void Escaper::append(std::string& out, uint8_t c) {
  uint8_t k = kind_[c];
  if (k == 1 || (k == 2 && (last_ & 0x7F) == '@')) {
    out += static_cast<char>(ZDLE);
    // Flipping bit 6 takes the byte out of the control range: 0x11 goes out as ZDLE and 0x51.
    out += static_cast<char>(c ^ 0x40);
  } else {
    out += static_cast<char>(c);
  }
  last_ = c;
}

void Escaper::append(std::string& out, std::string_view data) {
  // Written through a pointer into room made first: a quarter of random bytes are control
  // characters, so runs are short and per-byte appends would dominate a send.
  std::size_t old = out.size();
  // The worst case, every byte escaped; the resize after the loop cuts off the unused room.
  out.resize(old + 2 * data.size());
  char* w = out.data() + old;
  uint8_t last = last_;
  for (char ch : data) {
    uint8_t c = static_cast<uint8_t>(ch);
    uint8_t k = kind_[c];
    if (k == 0 || (k == 2 && (last & 0x7F) != '@')) {
      *w++ = ch;
    } else {
      *w++ = static_cast<char>(ZDLE);
      *w++ = static_cast<char>(c ^ 0x40);
    }
    last = c;
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
  last_ = last;
}

void append_subpacket(std::string& out, std::string_view data, char end, bool crc32_frames, Escaper& esc) {
  esc.append(out, data);
  out += static_cast<char>(ZDLE);
  out += end;
  std::string_view e(&end, 1);
  if (crc32_frames) {
    // Taken over the unescaped bytes, continuing from data into end; the ZDLE between them is not
    // counted.
    uint32_t c = crc32(e, crc32(data));
    for (int i = 0; i < 4; ++i) esc.append(out, uint8_t(c >> (8 * i)));
  } else {
    uint16_t c = crc16(e, crc16(data));
    esc.append(out, uint8_t(c >> 8));
    esc.append(out, uint8_t(c));
  }
  if (end == ZCRCW) out += '\x11';
}

namespace {

void put_octal(std::string& out, uint64_t v) {
  char buf[24];
  int n = 0;
  // Digits come lowest first and are written out backwards. Zero still gives "0", as an empty
  // field would shift those after it.
  do {
    buf[n++] = static_cast<char>('0' + (v & 7));
    v >>= 3;
  } while (v);
  while (n) out += buf[--n];
}

// Reads one number in base (8 or 10) after spaces; none when there is no digit.
std::optional<int64_t> take_number(std::string_view& s, int base) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  int64_t v = 0;
  std::size_t i = 0;
  while (i < s.size() && s[i] >= '0' && s[i] < '0' + base) {
    // Tested before multiplying, so v * base plus a digit cannot overflow.
    if (v > (INT64_MAX - 9) / base) return std::nullopt;  // absurd, treat as unknown
    v = v * base + (s[i] - '0');
    ++i;
  }
  if (i == 0) return std::nullopt;
  s.remove_prefix(i);
  return v;
}

}  // namespace

std::string encode_file_info(const FileInfo& f) {
  std::string out = f.name;
  out += '\0';
  // An unknown length goes out as 0 and parses back as a known 0.
  out += std::to_string(f.length.value_or(0));
  out += ' ';
  put_octal(out, static_cast<uint64_t>(f.mtime < 0 ? 0 : f.mtime));
  out += ' ';
  put_octal(out, f.mode);
  out += " 0 ";
  out += std::to_string(f.files_left.value_or(0));
  out += ' ';
  out += std::to_string(f.bytes_left.value_or(0));
  out += '\0';
  return out;
}

std::optional<FileInfo> parse_file_info(std::string_view data) {
  std::size_t nul = data.find('\0');
  std::string_view name = data.substr(0, nul);
  if (name.empty()) return std::nullopt;
  FileInfo f;
  f.name = std::string(name);
  if (nul == std::string_view::npos) return f;
  std::string_view rest = data.substr(nul + 1);
  rest = rest.substr(0, rest.find('\0'));
  f.length = take_number(rest, 10);
  if (!f.length) return f;
  // Each call consumes its field from rest, so the calls must keep the order of the fields.
  f.mtime = take_number(rest, 8).value_or(0);
  f.mode = static_cast<uint32_t>(take_number(rest, 8).value_or(0) & 0xFFFFFFFF);
  (void)take_number(rest, 10);  // serial number: unused
  f.files_left = take_number(rest, 10);
  f.bytes_left = take_number(rest, 10);
  return f;
}

}  // namespace vox::proto::zm
