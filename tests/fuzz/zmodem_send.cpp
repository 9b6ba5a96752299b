// Fuzz target: the ZMODEM sender, with the input playing the receiver: bytes of any kind,
// and headers it would send (among them ZRPOS and ZACK at positions made from what the
// sender has sent so far, beyond the end and "negative"), said one step at a time with
// pauses on a virtual clock. Everything the sender writes is decoded here, by a decoder of
// this target's own. Whatever the receiver does:
//  - the send ends within a bounded time after the last byte it was given, without asking
//    for input again and again without time passing, without writing on and on without
//    listening, in a bounded number of calls;
//  - what it writes is sound ZMODEM: every header and subpacket has the right CRC, flow
//    control characters (and, when asked, every control character) go escaped, and no byte
//    is there that belongs to none of them (strict: nor a ZPAD ZDLE A/B/C that is no header);
//  - every data byte it sends at offset X of a file is the file's byte at X, and it reads
//    the file only inside it;
//  - it offers the files in order under their names and lengths, ends a file with ZEOF at
//    the file's length, and answers ZCRC with the CRC of the part asked for;
//  - it counts a file as sent only after the receiver said ZRINIT after that ZEOF, and ends
//    the batch as done only when every file was sent or skipped;
//  - the heap it holds stays within a fixed bound, however long the input.
//
// The input: a byte of options (bits 0-1: 1, 2 or 3 files, or none; 2: no escaping of
// control characters; 3: resume offered; 4: no "rz"; 5: short subpackets and a small
// window), a byte choosing the files' lengths, then steps. Each step starts with a byte
// whose low three bits are its kind and whose high five the pause before it, in 250 ms (31:
// said at once with the step before):
//   0  raw bytes: a length byte, then that many bytes
//   1  a hex header: a type byte, four bytes
//   2  a binary header: a type byte (bit 7: CRC-32), four bytes
//   3  a header at a position: a type byte (bits 0-4 the type, 5-7 hex, CRC-16 or CRC-32),
//      a byte choosing the base (bits 0-1: the end of what was sent, the last ZDATA, the
//      file's length, zero) and the unit of the offset (bits 2-3: 1, 32, 1024, 65536),
//      and the offset, a signed byte
//   4  ZRINIT: its ZF0 flags, the two bytes of its buffer length, a byte for the form
//   5  the step before again, a byte's worth of times (1-16)
//   6  a cancel: bit 0 set, the user presses the cancel key; else a run of CANs
//   7  a header with a data subpacket: a type byte, four bytes, a length byte and that many
//      bytes, a byte choosing its end
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/send_support.h"
#include "transfer/protocols/crc.h"
#include "transfer/protocols/zmodem.h"
#include "transfer/protocols/zmodem_decoder.h"
#include "transfer/protocols/zmodem_header.h"
#include "transfer/protocols/zmodem_subpacket.h"

namespace {

using namespace vox;
using namespace vox::proto;
using namespace vox::proto::zm;
using fuzz::ReceiverLink;

constexpr int64_t STEP_MS = 250;
constexpr int JOINED = 31;  // the pause that says a step goes with the one before
// Silence after the last byte that a sender may wait out: ten requests ten seconds apart,
// then its cancel lingers a moment.
constexpr int64_t AFTER_LAST_MS = 120000;
// Written without hearing anything or waiting: a window of 32 KiB, escaped, and its frames.
constexpr std::size_t BURST_LIMIT = 128 * 1024;
// The heap the sender may hold: its read-ahead, a line's worth of input, its frames.
constexpr std::size_t HEAP_LIMIT = 512 * 1024;
constexpr std::size_t MAX_DATA = 8192;  // the longest subpacket any receiver takes
constexpr std::array<std::size_t, 8> LENGTHS = {0, 1, 33, 128, 1000, 4097, 9000, 40000};

enum Kind { RAW, HEX, BIN, POSITIONED, RINIT, REPEAT, CANCEL, WITH_DATA };

bool is_flow(uint8_t c) { return c == 0x11 || c == 0x13 || c == 0x91 || c == 0x93; }

// What the sender wrote, decoded and checked byte by byte.
class Observer {
 public:
  Observer(const std::vector<fuzz::SendFile>& files, const fuzz::SendStore& store, const ZmodemOptions& opt)
      : files_(files), store_(store), ctl_(opt.escape_controls), acked_(files.size(), false) {
    if (opt.send_rz_command) expect_ = "rz\r";
  }

  void sent(std::string_view bytes) {
    for (char ch : bytes) {
      recent_ += ch;
      if (recent_.size() > 64) recent_.erase(0, recent_.size() - 48);
      byte(static_cast<uint8_t>(ch));
    }
  }

  std::string describe() const {
    std::string out = "file " + std::to_string(cur_) + ", data at " + std::to_string(off_) + ", last written:";
    for (char c : recent_) {
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02x", static_cast<uint8_t>(c));
      out += hex;
    }
    return out;
  }

  // The receiver said this (decoded with the program's own decoder, which is what the
  // sender listens with).
  void heard(const Header& h) {
    if (h.type == ZRINIT && cur_ >= 0 && eof_sent_) acked_[static_cast<std::size_t>(cur_)] = true;
    if (h.type == ZFIN) heard_fin_ = true;
    if (h.type == ZCRC) asked_.push_back(h.pos());
  }

  bool acked(int file) const { return file >= 0 && acked_[static_cast<std::size_t>(file)]; }
  int acked_count() const {
    int n = 0;
    for (bool a : acked_) n += a;
    return n;
  }
  int current() const { return cur_; }
  bool over_and_out() const { return mode_ == Mode::Over; }
  int64_t sent_end() const { return sent_end_; }
  int64_t last_zdata() const { return last_zdata_; }
  int64_t length() const { return cur_ >= 0 ? size(cur_) : 0; }

 private:
  enum class Mode { Seek, Pad, Pad2, Dle, Bin, Hex, Sub, Crc, Cancel, O, Over };

  int64_t size(int file) const { return static_cast<int64_t>(files_[static_cast<std::size_t>(file)].data.size()); }

  void byte(uint8_t c) {
    if (!expect_.empty()) {
      if (c != static_cast<uint8_t>(expect_[0])) fuzz::fail("not what this frame ends with");
      expect_.erase(0, 1);
      return;
    }
    switch (mode_) {
      case Mode::Seek:
        if (c == ZPAD) {
          mode_ = Mode::Pad;
        } else if (c == ZDLE) {
          start_cancel();
        } else if (c == 'O' && fin_sent_ && heard_fin_) {
          mode_ = Mode::O;
        } else {
          fuzz::fail("a byte of no frame");
        }
        return;
      case Mode::Pad:
        if (c == ZPAD) {
          mode_ = Mode::Pad2;
        } else if (c == ZDLE) {
          mode_ = Mode::Dle;
        } else {
          fuzz::fail("a ZPAD that starts no header");
        }
        return;
      case Mode::Pad2:
        if (c != ZDLE) fuzz::fail("a hex header without ZDLE");
        mode_ = Mode::Dle;
        hex_ = true;
        return;
      case Mode::Dle:
        start_header(c);
        return;
      case Mode::Hex:
        hex_digit(c);
        return;
      case Mode::Bin:
      case Mode::Sub:
      case Mode::Crc:
        escaped(c);
        return;
      case Mode::Cancel:
        // Our cancel: CANs and backspaces, perhaps said more than once, and nothing after.
        if (c != ZDLE && c != '\b') fuzz::fail("more than the cancel after it");
        return;
      case Mode::O:
        if (c != 'O') fuzz::fail("a single 'O'");
        mode_ = Mode::Over;
        return;
      case Mode::Over:
        fuzz::fail("nothing after the last \"OO\"");
    }
  }

  void start_cancel() {
    mode_ = Mode::Cancel;
    data_.clear();
  }

  void start_header(uint8_t c) {
    n_ = 0;
    prev_ = 0;
    if (hex_) {
      if (c != ZHEX) fuzz::fail("a hex header of another form");
      mode_ = Mode::Hex;
      hex_ = false;
      return;
    }
    if (c != ZBIN && c != ZBIN32) fuzz::fail("a binary header of another form");
    enc_ = c == ZBIN32 ? Encoding::Bin32 : Encoding::Bin16;
    mode_ = Mode::Bin;
  }

  void hex_digit(uint8_t c) {
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (v < 0) fuzz::fail("hex headers are lower-case hex digits");
    if (n_ % 2 == 0) {
      head_[n_ / 2] = static_cast<uint8_t>(v << 4);
    } else {
      head_[n_ / 2] = static_cast<uint8_t>(head_[n_ / 2] | v);
    }
    if (++n_ < 14) return;
    const std::string_view raw(reinterpret_cast<const char*>(head_), 5);
    if (crc16(raw) != (head_[5] << 8 | head_[6])) fuzz::fail("a wrong hex header CRC");
    enc_ = Encoding::Hex;
    const Header h = header();
    expect_ = "\r\x8a";
    if (h.type != ZACK && h.type != ZFIN) expect_ += '\x11';
    mode_ = Mode::Seek;
    on_header(h);
  }

  // A byte of a binary header, a subpacket or its CRC, with its escapes.
  void escaped(uint8_t c) {
    const uint8_t before = prev_;
    prev_ = c;
    if (dle_) {
      dle_ = false;
      if (mode_ == Mode::Sub && c >= ZCRCE && c <= ZCRCW) {
        end_ = static_cast<char>(c);
        mode_ = Mode::Crc;
        n_ = 0;
        return;
      }
      if (c == ZDLE) {
        start_cancel();  // our cancel, in the middle of a frame
        return;
      }
      // A new header where a subpacket was under way ("ZPAD ZDLE A/B/C", which the data
      // never holds): the frame was left without its end, which a receiver that has asked
      // for something else is not reading anyway.
      if (mode_ == Mode::Sub && last_raw_pad_ && (c == ZBIN || c == ZBIN32 || c == ZHEX)) {
        hex_ = c == ZHEX;
        if (hex_ && !(data_.size() >= 2 && data_[data_.size() - 2] == ZPAD)) fuzz::fail("a hex header where data was going");
        data_.clear();
        start_header(c);
        return;
      }
      // Anywhere else, a ZPAD before it and A/B/C (either parity) is a false start: a
      // receiver looking for a header in a stream it asked to have again takes it for one.
      if (fuzz::strict() && (dle_before_ & 0x7f) == ZPAD && (c & 0x7f) >= ZBIN && (c & 0x7f) <= ZBIN32)
        fuzz::fail("ZPAD ZDLE A/B/C that starts no header");
      uint8_t v;
      if (c == ZRUB0) {
        v = 0x7f;
      } else if (c == ZRUB1) {
        v = 0xff;
      } else if ((c & 0x60) == 0x40) {
        v = c ^ 0x40;
      } else {
        fuzz::fail("no such escape");
      }
      value(v, false);
      return;
    }
    if (c == ZDLE) {
      dle_ = true;
      dle_before_ = before;
      return;
    }
    // Raw: never a flow control character, nor CR after '@', nor with escaping asked any
    // control character.
    if (is_flow(c) || c == 0x10 || c == 0x90 || c == (ZDLE | 0x80)) fuzz::fail("a flow control character raw");
    if ((c & 0x7f) == '\r' && (last_ & 0x7f) == '@') fuzz::fail("CR after '@' raw");
    if (ctl_ && (c & 0x60) == 0) fuzz::fail("a control character raw though escaping was asked");
    value(c, true);
  }

  void value(uint8_t v, bool raw) {
    last_ = v;
    // Only a ZPAD among the data can start a header there: the data never holds "ZPAD ZDLE
    // A/B/C", while the CRC of a header or subpacket before it may end with a ZPAD.
    last_raw_pad_ = raw && v == ZPAD && mode_ == Mode::Sub;
    switch (mode_) {
      case Mode::Bin: {
        head_[n_++] = v;
        const int need = enc_ == Encoding::Bin32 ? 9 : 7;
        if (n_ < need) return;
        const std::string_view raw5(reinterpret_cast<const char*>(head_), 5);
        if (enc_ == Encoding::Bin32) {
          const uint32_t want = crc32(raw5);
          for (int i = 0; i < 4; ++i)
            if (head_[5 + i] != static_cast<uint8_t>(want >> (8 * i))) fuzz::fail("a wrong binary header CRC-32");
        } else if (crc16(raw5) != (head_[5] << 8 | head_[6])) {
          fuzz::fail("a wrong binary header CRC-16");
        }
        mode_ = Mode::Seek;
        on_header(header());
        return;
      }
      case Mode::Sub:
        data_ += static_cast<char>(v);
        if (data_.size() > MAX_DATA) fuzz::fail("longer than a receiver takes");
        return;
      case Mode::Crc: {
        crc_[n_++] = v;
        const bool c32 = sub32_;
        if (n_ < (c32 ? 4 : 2)) return;
        std::string covered = data_ + end_;
        if (c32) {
          const uint32_t want = crc32(covered);
          for (int i = 0; i < 4; ++i)
            if (crc_[i] != static_cast<uint8_t>(want >> (8 * i))) fuzz::fail("a wrong subpacket CRC-32");
        } else if (crc16(covered) != (crc_[0] << 8 | crc_[1])) {
          fuzz::fail("a wrong subpacket CRC-16");
        }
        on_subpacket();
        return;
      }
      default:
        fuzz::fail("bytes outside a frame");
    }
  }

  Header header() const {
    Header h;
    h.type = head_[0];
    for (int i = 0; i < 4; ++i) h.b[static_cast<std::size_t>(i)] = head_[i + 1];
    h.enc = enc_;
    return h;
  }

  void on_header(const Header& h) {
    switch (h.type) {
      case ZRQINIT:
        if (cur_ >= 0) fuzz::fail("only to start");
        return;
      case ZFILE:
        cur_ = store_.current();
        if (cur_ < 0 || enc_ == Encoding::Hex) fuzz::fail("a ZFILE with no file or in hex");
        eof_sent_ = false;
        offered_ = false;
        sent_end_ = 0;
        open(false);
        return;
      case ZDATA:
        if (cur_ < 0 || !offered_ || enc_ == Encoding::Hex) fuzz::fail("ZDATA before the offer was made, or in hex");
        if (static_cast<int64_t>(h.pos()) > size(cur_)) fuzz::fail("data from beyond the end");
        off_ = h.pos();
        last_zdata_ = off_;
        open(true);
        return;
      case ZEOF:
        // The end is where the file ends, and the data up to it has gone.
        if (cur_ < 0 || static_cast<int64_t>(h.pos()) != size(cur_) || off_ != size(cur_)) fuzz::fail("ZEOF not at the end of the file, or before all the data");
        eof_sent_ = true;
        return;
      case ZFIN:
        if (!store_.exhausted()) fuzz::fail("files left");
        fin_sent_ = true;
        cur_ = -1;
        return;
      case ZCRC: {
        // The CRC of the part the receiver asked for (all of it for 0).
        if (cur_ < 0) fuzz::fail("ZCRC with no file");
        const std::string& d = files_[static_cast<std::size_t>(cur_)].data;
        for (uint32_t p : asked_) {
          const std::size_t upto = p == 0 ? d.size() : std::min<std::size_t>(p, d.size());
          if (crc32(std::string_view(d).substr(0, upto)) == h.pos()) return;
        }
        fuzz::fail("ZCRC of a part nobody asked for");
      }
      case ZACK:
        return;
      default:
        fuzz::fail("a sender has no business with it");
    }
  }

  void open(bool data) {
    mode_ = Mode::Sub;
    sub_data_ = data;
    sub32_ = enc_ == Encoding::Bin32;
    data_.clear();
  }

  void on_subpacket() {
    if (sub_data_) {
      const std::string& file = files_[static_cast<std::size_t>(cur_)].data;
      if (off_ + static_cast<int64_t>(data_.size()) > static_cast<int64_t>(file.size())) fuzz::fail("data beyond the end");
      if (file.compare(static_cast<std::size_t>(off_), data_.size(), data_) != 0) fuzz::fail("not the file's");
      off_ += static_cast<int64_t>(data_.size());
      sent_end_ = std::max(sent_end_, off_);
    } else {
      // The offer: the file's name and length.
      const auto info = parse_file_info(data_);
      const fuzz::SendFile& f = files_[static_cast<std::size_t>(cur_)];
      if (!info || info->name != f.name || info->length != static_cast<int64_t>(f.data.size())) fuzz::fail("an offer with a wrong name or length");
      if (end_ != ZCRCW) fuzz::fail("an offer that does not wait for its answer");
      offered_ = true;
    }
    data_.clear();
    if (end_ == ZCRCW) expect_ = "\x11";
    mode_ = end_ == ZCRCE || end_ == ZCRCW ? Mode::Seek : Mode::Sub;
  }

  const std::vector<fuzz::SendFile>& files_;
  const fuzz::SendStore& store_;
  bool ctl_;
  std::vector<bool> acked_;
  std::string expect_;  // bytes that must come next
  Mode mode_ = Mode::Seek;
  bool hex_ = false, dle_ = false, last_raw_pad_ = false;
  uint8_t prev_ = 0, dle_before_ = 0;  // the byte written last in a frame; the one before a ZDLE
  Encoding enc_ = Encoding::Hex;
  uint8_t head_[9] = {};
  uint8_t crc_[4] = {};
  int n_ = 0;
  uint8_t last_ = 0;
  bool sub_data_ = false, sub32_ = false;
  char end_ = 0;
  std::string data_;
  int cur_ = -1;
  bool offered_ = false, eof_sent_ = false, fin_sent_ = false, heard_fin_ = false;
  int64_t off_ = 0, sent_end_ = 0, last_zdata_ = 0;
  std::vector<uint32_t> asked_;
  std::string recent_;
};

struct Setup {
  std::vector<fuzz::SendFile> files;
  ZmodemOptions opt;
};

Setup setup(fuzz::Bytes& in) {
  Setup s;
  const uint8_t o = in.next(), l = in.next();
  const int count = (o & 3) == 3 ? 0 : (o & 3) + 1;
  const std::size_t lengths[3] = {LENGTHS[l & 7], LENGTHS[(l >> 3) & 7], LENGTHS[(l >> 5) & 7]};
  static const char* const NAMES[3] = {"first.bin", "Second File.txt", "third"};
  for (int i = 0; i < count; ++i)
    s.files.push_back({NAMES[i], fuzz::file_bytes(lengths[i], static_cast<uint32_t>(i + 1))});
  s.opt.escape_controls = !(o & 4);
  s.opt.offer_resume = o & 8;
  s.opt.send_rz_command = !(o & 16);
  if (o & 32) {
    s.opt.block = 64;
    s.opt.window = 1024;
    s.opt.ack_every = 256;
  }
  return s;
}

std::deque<ReceiverLink::Step> script(fuzz::Bytes& in) {
  std::deque<ReceiverLink::Step> out;
  while (in.more()) {
    const uint8_t head = in.next();
    ReceiverLink::Step s;
    s.kind = head & 7;
    s.joined = (head >> 3) == JOINED;
    s.pause_ms = s.joined ? 0 : (head >> 3) * STEP_MS;
    switch (s.kind) {
      case RAW:
        s.bytes = in.take(in.next());
        break;
      case HEX:
      case BIN:
      case POSITIONED:
      case RINIT:
        s.bytes = in.take(s.kind == POSITIONED ? 3 : s.kind == RINIT ? 4 : 5);
        break;
      case REPEAT: {
        const int n = 1 + in.next() % 16;
        if (out.empty()) continue;
        ReceiverLink::Step again = out.back();
        again.pause_ms = 0;
        for (int i = 0; i < n; ++i) out.push_back(again);
        continue;
      }
      case CANCEL: {
        const uint8_t c = in.next();
        s.user_cancel = c & 1;
        s.bytes = std::string(2 + (c >> 1) % 9, static_cast<char>(ZDLE));
        break;
      }
      default: {
        s.bytes = in.take(5);
        const uint8_t n = in.next();
        s.bytes += in.take(n);
        s.bytes += static_cast<char>(in.next());
        break;
      }
    }
    out.push_back(std::move(s));
  }
  return out;
}

Header header_of(std::string_view b) {
  Header h;
  h.type = static_cast<uint8_t>(b[0]);
  for (std::size_t i = 0; i < 4; ++i) h.b[i] = static_cast<uint8_t>(b[1 + i]);
  return h;
}

std::string encode(const Header& h, int form) {
  Escaper esc(true);
  switch (form % 3) {
    case 0:
      return encode_hex_header(h);
    case 1:
      return encode_bin_header(h, false, esc);
    default:
      return encode_bin_header(h, true, esc);
  }
}

// The receiver's bytes for a step, made as it is said.
std::string render(const ReceiverLink::Step& s, const Observer& seen) {
  std::string b = s.bytes;
  switch (s.kind) {
    case RAW:
    case CANCEL:
      return b;
    case HEX:
      b.resize(5, '\0');
      return encode_hex_header(header_of(b));
    case BIN: {
      b.resize(5, '\0');
      Header h = header_of(b);
      h.type &= 0x7f;
      Escaper esc(true);
      return encode_bin_header(h, static_cast<uint8_t>(b[0]) & 0x80, esc);
    }
    case POSITIONED: {
      b.resize(3, '\0');
      const uint8_t t = static_cast<uint8_t>(b[0]), m = static_cast<uint8_t>(b[1]);
      const int64_t bases[4] = {seen.sent_end(), seen.last_zdata(), seen.length(), 0};
      static constexpr int64_t UNITS[4] = {1, 32, 1024, 65536};
      const int64_t pos = bases[m & 3] + static_cast<int8_t>(b[2]) * UNITS[(m >> 2) & 3];
      return encode(Header::with_pos(t & 31, static_cast<uint32_t>(pos)), t >> 5);
    }
    case RINIT: {
      b.resize(4, '\0');
      Header h = Header::with_flags(ZRINIT, static_cast<uint8_t>(b[0]));
      h.b[0] = static_cast<uint8_t>(b[1]);
      h.b[1] = static_cast<uint8_t>(b[2]);
      return encode(h, static_cast<uint8_t>(b[3]) % 8 == 0 ? 2 : static_cast<uint8_t>(b[3]) % 8 == 1 ? 1 : 0);
    }
    default: {
      b.resize(std::max<std::size_t>(b.size(), 6), '\0');
      const Header h = header_of(b);
      static constexpr char ENDS[4] = {ZCRCE, ZCRCG, ZCRCQ, ZCRCW};
      const char end = ENDS[static_cast<uint8_t>(b.back()) & 3];
      Escaper esc(true);
      std::string out = encode_bin_header(h, true, esc);
      append_subpacket(out, std::string_view(b).substr(5, b.size() - 6), end, true, esc);
      return out;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes in(fuzz::text_of(data, size));
  const Setup s = setup(in);
  fuzz::SendStore store(s.files);
  Observer seen(s.files, store, s.opt);
  fuzz::fail_context = [&] { return seen.describe(); };
  Decoder heard;  // what the receiver said, as the sender's own decoder reads it
  ReceiverLink link(script(in), AFTER_LAST_MS, BURST_LIMIT);
  link.render = [&](const ReceiverLink::Step& st) { return render(st, seen); };
  link.on_sent = [&](std::string_view b) { seen.sent(b); };
  link.on_heard = [&](std::string_view b) {
    heard.push(b);
    while (auto e = heard.next()) {
      if (e->kind != Event::Head) continue;
      seen.heard(e->header);
      if (has_data(e->header.type)) heard.expect_header();
    }
  };
  link.on_progress = [&](const TransferProgress& p) {
    fuzz::trace("  %lld ms: %s at %lld: %s\n", static_cast<long long>(link.now() - ReceiverLink::START),
                p.file_name.c_str(), static_cast<long long>(p.bytes), p.note.c_str());
    // "sent" is what the screen shows for a file the receiver has.
    if (p.note == "sent" && !seen.acked(seen.current())) fuzz::fail("shown as sent though the receiver did not take it");
  };

  ZmodemStats stats;
  fuzz::AllocMeter::start();
  const TransferResult r = zmodem_send(link, store, s.opt, &stats);
  const std::size_t heap = fuzz::AllocMeter::stop();
  fuzz::trace("result %d, %d sent, %d skipped, %d errors, %lld ms, %zu bytes written, heap %zu\n",
              static_cast<int>(r), stats.files_done, stats.files_skipped, stats.errors,
              static_cast<long long>(link.now() - ReceiverLink::START), link.sent_bytes(), heap);
  if (heap > HEAP_LIMIT) fuzz::fail("the heap grew beyond its bound");

  if (link.quiet_for() > AFTER_LAST_MS) fuzz::fail("did not end after the last byte");
  if (stats.files_done > seen.acked_count()) fuzz::fail("a file counted that nobody took");
  if (stats.files_done + stats.files_skipped > static_cast<int>(store.handed())) fuzz::fail("more files counted than were handed out");
  if (r == TransferResult::Done) {
    if (!store.exhausted() || !seen.over_and_out()) fuzz::fail("done before the end of the batch");
    if (stats.files_done + stats.files_skipped != static_cast<int>(s.files.size())) fuzz::fail("done with files neither sent nor skipped");
  }
  fuzz::fail_context = nullptr;
  return 0;
}
