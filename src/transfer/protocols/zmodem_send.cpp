// The ZMODEM sender: offers each file with ZFILE, streams it from the position the receiver
// asks for, keeps at most a window of unacknowledged data on the line so that a ZRPOS after
// damage is acted on quickly, and ends the batch with ZFIN and "OO".
#include <algorithm>
#include <memory>

#include "transfer/protocols/crc.h"
#include "transfer/protocols/zmodem.h"
#include "transfer/protocols/zmodem_wire.h"

namespace vox::proto {
namespace {

using namespace zm;

constexpr std::size_t MIN_BLOCK = 32;
// Subpackets acknowledged without an error after which the block length doubles again.
constexpr int GROW_AFTER = 8;
// A ZRINIT sooner than this after our ZFILE crossed it on the line.
constexpr int64_t RESEND_GUARD_MS = 2000;
constexpr std::size_t FLUSH_AT = 8192;
constexpr std::size_t READ_AHEAD = 65536;
// The window after an error, in subpackets, and the least it ever is.
constexpr std::size_t ERROR_WINDOW_BLOCKS = 4;
constexpr std::size_t MIN_WINDOW = 256;

enum class FileEnd { Sent, Skipped };

class Sender {
 public:
  Sender(TransferLink& link, FileStore& store, const ZmodemOptions& opt, ZmodemStats& st)
      : w_(link, opt), store_(store), opt_(opt), st_(st), block_(std::clamp<std::size_t>(opt.block, MIN_BLOCK, 8192)) {}

  TransferResult run() {
    try {
      handshake();
      for (;;) {
        std::unique_ptr<SourceFile> src = file_op([&] { return store_.next_to_send(); });
        if (!src) break;
        if (send_file(*src) == FileEnd::Sent)
          ++st_.files_done;
        else
          ++st_.files_skipped;
      }
      finish();
      return TransferResult::Done;
    } catch (const Stop& s) {
      return w_.conclude(s, st_);
    }
  }

 private:
  void error(const char* why) { w_.count_error(st_, errors_in_row_, why); }

  void send_bin(const Header& h) { w_.send(encode_bin_header(h, crc32_, w_.esc)); }

  void skipped_by_receiver() {
    w_.prog.note = "skipped by the receiver";
    w_.prog.skipped = true;
    w_.report(true);
  }

  [[noreturn]] void peer_ended() { throw Stop{TransferResult::CancelledByPeer, "the receiver ended the transfer"}; }

  void handshake() {
    std::string start = opt_.send_rz_command ? "rz\r" : "";
    start += encode_hex_header(Header::with_pos(ZRQINIT, 0));
    w_.send(start);
    int tries = 0;
    int64_t deadline = w_.now() + opt_.timeout_ms;
    for (;;) {
      auto e = w_.wait(deadline);
      if (!e) {
        if (++tries >= opt_.max_tries) throw Stop{TransferResult::TimedOut, "no answer from the receiver"};
        w_.send_hex(Header::with_pos(ZRQINIT, 0));
        deadline = w_.now() + opt_.timeout_ms;
        continue;
      }
      if (e->kind != Event::Head) continue;
      const Header& h = e->header;
      if (h.type == ZRINIT) {
        uint8_t f = h.f0();
        crc32_ = f & CANFC32;
        if (f & ESCCTL) w_.esc = Escaper(true);
        std::size_t buflen = std::size_t(h.b[0]) | std::size_t(h.b[1]) << 8;
        // A receiver that cannot take data while it writes, or not in both directions at
        // once, gets one subpacket at a time; one with a buffer, that much at a time.
        if (!(f & CANFDX) || !(f & CANOVIO)) buflen = buflen ? buflen : 1;
        rx_buflen_ = buflen;
        if (rx_buflen_ && rx_buflen_ < block_) block_ = std::max(MIN_BLOCK, rx_buflen_);
        return;
      }
      if (h.type == ZCHALLENGE) w_.send_hex(Header::with_pos(ZACK, h.pos()));
      if (h.type == ZABORT || h.type == ZFIN || h.type == ZCAN || h.type == ZFERR) peer_ended();
    }
  }

  uint32_t file_crc(SourceFile& src, int64_t upto) {
    uint32_t c = 0;
    for (int64_t at = 0; at < upto;) {
      std::string d = file_op([&] { return src.read(at, static_cast<std::size_t>(std::min<int64_t>(65536, upto - at))); });
      if (d.empty()) break;
      c = crc32(d, c);
      at += static_cast<int64_t>(d.size());
    }
    return c;
  }

  // Offers the file; the position the receiver wants, or none to skip it.
  std::optional<int64_t> offer(SourceFile& src, int64_t size) {
    FileInfo fi;
    fi.name = src.name();
    fi.length = size;
    fi.mtime = src.mtime();
    fi.mode = 0100644;
    std::string frame = encode_bin_header(
        Header::with_flags(ZFILE, opt_.offer_resume ? ZCRESUM : ZCBIN), crc32_, w_.esc);
    append_subpacket(frame, encode_file_info(fi), ZCRCW, crc32_, w_.esc);
    int tries = 0;
    w_.send(frame);
    int64_t sent_at = w_.now();
    int64_t deadline = sent_at + opt_.timeout_ms;
    for (;;) {
      auto e = w_.wait(deadline);
      if (!e) {
        if (++tries >= opt_.max_tries) throw Stop{TransferResult::TimedOut, "no answer from the receiver"};
        w_.send(frame);
        deadline = w_.now() + opt_.timeout_ms;
        continue;
      }
      if (e->kind != Event::Head) continue;
      const Header& h = e->header;
      switch (h.type) {
        case ZRPOS:
          if (h.pos() > size) {
            error("position beyond the end");
            break;
          }
          return h.pos();
        case ZSKIP:
          return std::nullopt;
        case ZRINIT:
          // It did not get our ZFILE, or this is a second ZRINIT it sent before the ZFILE
          // arrived (it answers our ZRQINIT with one too): only a late one means lost.
          if (w_.now() - sent_at < RESEND_GUARD_MS) break;
          [[fallthrough]];
        case ZNAK:
          if (++tries >= opt_.max_tries) throw Stop{TransferResult::TooManyErrors, "the receiver refuses the file"};
          w_.send(frame);
          sent_at = w_.now();
          deadline = sent_at + opt_.timeout_ms;
          break;
        case ZCRC:
          if (++tries >= opt_.max_tries) throw Stop{TransferResult::TooManyErrors, "the receiver refuses the file"};
          w_.send_hex(Header::with_pos(ZCRC, file_crc(src, h.pos() ? std::min<int64_t>(h.pos(), size) : size)));
          break;
        case ZABORT:
        case ZFIN:
        case ZCAN:
        case ZFERR:
          peer_ended();
        default:
          if (h.type == ZDATA || h.type == ZFILE || h.type == ZSINIT || h.type == ZCOMMAND) w_.dec.expect_header();
          break;
      }
    }
  }

  // A header the receiver sent while we send data, and what it makes us do.
  enum class Turn { None, Moved, Skip, Done };
  Turn answer(const Event& e, int64_t size) {
    if (e.kind != Event::Head) return Turn::None;
    const Header& h = e.header;
    switch (h.type) {
      case ZRPOS: {
        int64_t p = h.pos();
        if (p > size || p < 0) return Turn::None;
        // A receiver's position only grows. A request for less than it has already told us
        // it has was sent before it got further: acting on it would cut short the stream it
        // is taking now, and its complaint about that would cut short the next one.
        if (p < rx_known_) return Turn::None;
        rx_known_ = p;
        // Errors count against us only while the receiver gets nowhere; each one makes the
        // subpackets shorter, so a noisy line still moves.
        if (p > last_rpos_) errors_in_row_ = 0;
        if (p > acked_) w_.progressed();
        block_ = std::max(MIN_BLOCK, block_ / 2);
        // A line that damages data may also be holding back a lot of what we sent: until
        // acknowledgements show it clear, only a few subpackets go out unanswered, so that
        // our restart (and a cancel, if it comes to that) is not queued behind a file's worth
        // of stale data.
        window_ = std::min(full_window(), std::max(ERROR_WINDOW_BLOCKS * block_, MIN_WINDOW));
        last_rpos_ = p;
        pos_ = p;
        acked_ = p;
        w_.prog.bytes = pos_;
        note_ = "going back to " + std::to_string(p);
        error(note_.c_str());
        return Turn::Moved;
      }
      case ZACK:
        if (int64_t(h.pos()) <= size) rx_known_ = std::max<int64_t>(rx_known_, h.pos());
        if (h.pos() <= pos_ && int64_t(h.pos()) > acked_) {
          acked_ = h.pos();
          errors_in_row_ = 0;
          w_.progressed();
          window_ = std::min(full_window(), window_ * 2);
          // A clean stretch: longer subpackets again.
          if (block_ < opt_.block && acked_ - std::max<int64_t>(last_rpos_, 0) >= GROW_AFTER * static_cast<int64_t>(block_)) {
            block_ = std::min(opt_.block, block_ * 2);
            last_rpos_ = acked_;
          }
        }
        return Turn::None;
      case ZSKIP:
        return Turn::Skip;
      case ZRINIT:
        return eof_sent_ && pos_ == size ? Turn::Done : Turn::None;
      case ZABORT:
      case ZFIN:
      case ZCAN:
      case ZFERR:
        peer_ended();
      default:
        if (has_data(h.type)) w_.dec.expect_header();
        return Turn::None;
    }
  }

  // One file, step by step: shown, offered, streamed from where the receiver wants it,
  // and ended when the receiver has it all or skips it.
  FileEnd send_file(SourceFile& src) {
    int64_t size = file_op([&] { return src.size(); });
    if (!announce(src, size)) return FileEnd::Skipped;
    auto start = offer(src, size);
    if (!start) {
      skipped_by_receiver();
      return FileEnd::Skipped;
    }
    start_at(*start);
    const Turn t = stream(src, size);
    w_.stop_stall_clock();
    if (t == Turn::Skip) {
      skipped_by_receiver();
      return FileEnd::Skipped;
    }
    w_.prog.note = "sent";
    w_.report(true);
    return FileEnd::Sent;
  }

  // Shows the file; false when it cannot go at all.
  bool announce(SourceFile& src, int64_t size) {
    w_.prog = TransferProgress{};
    w_.prog.file_name = src.name();
    w_.prog.total = size;
    if (size < 0 || size > UINT32_MAX) {
      // Positions on the wire have 32 bits.
      w_.prog.note = "too large for ZMODEM, skipped";
      w_.prog.skipped = true;
      w_.report(true);
      return false;
    }
    w_.report(true);
    return true;
  }

  // The receiver wants the file from start: the stream begins there with no errors counted.
  void start_at(int64_t start) {
    pos_ = start;
    acked_ = pos_;
    last_rpos_ = -1;
    rx_known_ = pos_;
    errors_in_row_ = 0;
    eof_sent_ = false;
    // The window opens as acknowledgements come: a line that damages the first subpackets
    // has then only a little stale data to deliver before our restart.
    window_ = std::min(full_window(), std::max(ERROR_WINDOW_BLOCKS * block_, MIN_WINDOW));
    w_.progressed();
    if (pos_ > 0) w_.prog.note = "resuming at " + std::to_string(pos_);
    w_.prog.bytes = pos_;
    w_.report(true);
  }

  // Frame after frame from pos_, until the receiver skips the file or has all of it.
  Turn stream(SourceFile& src, int64_t size) {
    cache_.clear();
    std::string out;
    bool frame_open = false;  // the last subpacket on the line said more would follow
    for (;;) {
      // A new frame at pos_. One that was cut short by a ZRPOS is ended first with an empty
      // ZCRCE: a receiver still taking it (that ZRPOS was an old one) would otherwise read
      // our new header as data, fail its CRC and ask again, and each of its requests would
      // cut short the next restart the same way.
      if (frame_open) {
        std::string close;
        append_subpacket(close, {}, ZCRCE, crc32_, w_.esc);
        w_.send(close);
        frame_open = false;
      }
      Turn t = send_frame(src, size, out, frame_open);
      if (t == Turn::Moved) t = settle(size);
      if (t == Turn::Skip || t == Turn::Done) return t;
      // Moved or a new frame: round again.
    }
  }

  // A ZDATA header at pos_ and its subpackets, until the file's end has been answered, a
  // ZCRCW asks for a new frame (None), or the receiver turns us. frame_open: whether the
  // last thing sent (the header, or a subpacket) said more data would follow.
  Turn send_frame(SourceFile& src, int64_t size, std::string& out, bool& frame_open) {
    eof_sent_ = false;
    out.clear();
    send_bin(Header::with_pos(ZDATA, static_cast<uint32_t>(pos_)));
    frame_open = true;  // the receiver reads data now, until a subpacket ends the frame
    const int64_t frame_start = pos_;
    int64_t since_q = 0;
    for (;;) {
      std::string_view data = next_data(src, size, frame_start);
      const char end = subpacket_end(size, frame_start, since_q, data.size());
      data = append_data(out, src, data, end);
      const int64_t after = pos_ + static_cast<int64_t>(data.size());
      if (end == ZCRCE) {
        out += encode_bin_header(Header::with_pos(ZEOF, static_cast<uint32_t>(after)), crc32_, w_.esc);
      }
      pos_ = after;
      since_q = end == ZCRCQ ? 0 : since_q + static_cast<int64_t>(data.size());
      ++w_.prog.blocks;
      w_.prog.bytes = pos_;
      w_.report();
      // Subpackets go out together, a few KiB at a time: fewer writes, and the reverse
      // channel is looked at as often as a ZRPOS can matter.
      if (end == ZCRCG && out.size() < FLUSH_AT) continue;
      if (end == ZCRCE) {
        // What the receiver said before our ZEOF goes out answers something earlier: a
        // ZRINIT among it must not be taken for its having the whole file.
        Turn t = heard_meanwhile(size);
        if (t != Turn::None) return t;
      }
      w_.send(out);
      out.clear();
      frame_open = end == ZCRCG || end == ZCRCQ;
      if (end == ZCRCE) {
        eof_sent_ = true;
        return wait_after_eof(size);
      }
      Turn t = heard_meanwhile(size);
      if (t != Turn::None) return t;
      if (end == ZCRCW || pos_ - acked_ >= static_cast<int64_t>(window_)) {
        t = wait_for_ack(size, end == ZCRCW);
        if (t != Turn::None) return t;
        if (end == ZCRCW) return Turn::None;  // a new frame
      }
    }
  }

  // The data of the next subpacket, at pos_: a block, or what is left of the file, and no
  // more of the frame than a receiver's buffer holds; none at the end of the file.
  std::string_view next_data(SourceFile& src, int64_t size, int64_t frame_start) {
    if (pos_ >= size) return {};
    std::size_t n = std::min<std::size_t>(block_, static_cast<std::size_t>(size - pos_));
    // A receiver with a buffer gets no frame longer than it.
    if (rx_buflen_) n = std::min<std::size_t>(n, rx_buflen_ - static_cast<std::size_t>(pos_ - frame_start));
    std::string_view data = chunk(src, pos_, n);
    if (data.empty()) throw Stop{TransferResult::FileFailed, "the file ended early"};
    return data.substr(0, header_safe_length(data));
  }

  // How a subpacket of len bytes at pos_ ends: the file's end, a full receiver's buffer, an
  // acknowledgement due, or more to follow.
  char subpacket_end(int64_t size, int64_t frame_start, int64_t since_q, std::size_t len) const {
    const int64_t after = pos_ + static_cast<int64_t>(len);
    if (after >= size) return ZCRCE;
    if (rx_buflen_ && after - frame_start >= static_cast<int64_t>(rx_buflen_)) return ZCRCW;
    if (since_q + static_cast<int64_t>(len) >= ack_every()) return ZCRCQ;
    return ZCRCG;
  }

  // Appends the subpacket of data at pos_ to out; the data it holds, which is shorter when
  // its end would have made a false header start.
  std::string_view append_data(std::string& out, SourceFile& src, std::string_view data, char end) {
    const std::size_t mark = out.size();
    int64_t after = pos_ + static_cast<int64_t>(data.size());
    append_subpacket(out, data, end, crc32_, w_.esc);
    // The same false start can come from a ZPAD among the CRC bytes and the data that
    // follows them: a byte shorter gives another CRC.
    while (end != ZCRCE && data.size() > 1 && follows_pad(out) &&
           starts_header_type(file_op([&] { return src.read(after, 1); }))) {
      out.resize(mark);
      data = data.substr(0, data.size() - 1);
      after = pos_ + static_cast<int64_t>(data.size());
      append_subpacket(out, data, end, crc32_, w_.esc);
    }
    return data;
  }

  // Whatever the receiver said meanwhile, up to the first header that turns us.
  Turn heard_meanwhile(int64_t size) {
    while (auto e = w_.poll()) {
      Turn t = answer(*e, size);
      if (t != Turn::None) return t;
    }
    return Turn::None;
  }

  std::size_t full_window() const { return std::max(opt_.window, MIN_WINDOW); }
  // We are going back: first whatever else the receiver said that is already here. The same
  // ZRPOS again in it was sent before our restart could have reached the receiver (it asks
  // once for each bad thing it sees, and our old stream is full of them): one restart
  // answers them all, and a second would cut short the first.
  Turn settle(int64_t size) {
    Turn t = Turn::Moved;
    while (auto e = w_.pending()) {
      if (e->kind == Event::Head && e->header.type == ZRPOS && int64_t(e->header.pos()) == pos_) continue;
      Turn u = answer(*e, size);
      if (u != Turn::None) t = u;
      if (t == Turn::Skip || t == Turn::Done) break;
    }
    return t;
  }

  // Where a subpacket ends early: right after a ZPAD that an escaped 0x01-0x03 (either
  // parity) would follow, as that pair reads "ZPAD ZDLE A/B/C" on the line, the start of a
  // binary or hex header. A receiver that has asked us to go back looks for a header in
  // the rest of our old stream; one that finds such a false start counts an error and asks
  // again (so each of our restarts breaks the last), and some give up outright when the
  // false header runs into the end of a subpacket. Ended there, the ZPAD is followed by the
  // subpacket's own end instead. Without escaped control characters the pair is sent raw.
  std::size_t header_safe_length(std::string_view d) const {
    if (!w_.esc.controls()) return d.size();
    for (std::size_t i = 0; i + 1 < d.size(); ++i)
      if (is_pad(d[i]) && starts_header_type(d.substr(i + 1, 1))) return i + 1;
    return d.size();
  }
  static bool is_pad(char c) { return (static_cast<uint8_t>(c) & 0x7f) == ZPAD; }
  bool follows_pad(const std::string& out) const { return !out.empty() && is_pad(out.back()); }
  // A byte that goes out as ZDLE and then 'A', 'B' or 'C' (either parity).
  bool starts_header_type(std::string_view next) const {
    if (!w_.esc.controls() || next.empty()) return false;
    uint8_t b = static_cast<uint8_t>(next[0]) & 0x7f;
    return b >= 1 && b <= 3;
  }

  // A ZCRCQ this often: at least twice per window, so that acknowledgements keep it open.
  int64_t ack_every() const { return static_cast<int64_t>(std::min(opt_.ack_every, window_ / 2)); }

  // n bytes of the file at offset, read ahead in large pieces.
  std::string_view chunk(SourceFile& src, int64_t offset, std::size_t n) {
    if (offset < cache_at_ || offset + static_cast<int64_t>(n) > cache_at_ + static_cast<int64_t>(cache_.size())) {
      cache_ = file_op([&] { return src.read(offset, std::max(n, READ_AHEAD)); });
      cache_at_ = offset;
    }
    std::size_t from = static_cast<std::size_t>(offset - cache_at_);
    return std::string_view(cache_).substr(from, std::min(n, cache_.size() - from));
  }

  // Until the receiver has acknowledged enough (or everything, after ZCRCW).
  Turn wait_for_ack(int64_t size, bool all) {
    int tries = 0;
    int64_t deadline = w_.now() + opt_.timeout_ms;
    for (;;) {
      if (all ? acked_ >= pos_ : pos_ - acked_ < static_cast<int64_t>(window_)) return Turn::None;
      auto e = w_.wait(deadline);
      if (!e) {
        // The receiver asks again after its own timeout; its ZRPOS may be what got lost.
        if (++tries >= opt_.max_tries) throw Stop{TransferResult::TimedOut, "no answer from the receiver"};
        error("timeout");
        deadline = w_.now() + opt_.timeout_ms;
        continue;
      }
      Turn t = answer(*e, size);
      if (t != Turn::None) return t;
      if (e->kind == Event::Head && e->header.type == ZACK) errors_in_row_ = 0;
    }
  }

  Turn wait_after_eof(int64_t size) {
    int tries = 0;
    int64_t deadline = w_.now() + opt_.timeout_ms;
    for (;;) {
      auto e = w_.wait(deadline);
      if (!e) {
        if (++tries >= opt_.max_tries) throw Stop{TransferResult::TimedOut, "no answer from the receiver"};
        error("timeout");
        send_bin(Header::with_pos(ZEOF, static_cast<uint32_t>(size)));
        deadline = w_.now() + opt_.timeout_ms;
        continue;
      }
      Turn t = answer(*e, size);
      if (t != Turn::None) return t;
    }
  }

  void finish() {
    w_.prog.note = "";
    for (int tries = 0; tries < opt_.max_tries; ++tries) {
      w_.send_hex(Header::with_pos(ZFIN, 0));
      int64_t deadline = w_.now() + opt_.timeout_ms;
      for (;;) {
        auto e = w_.wait(deadline);
        if (!e) break;
        if (e->kind == Event::Head && e->header.type == ZFIN) {
          w_.send("OO");
          return;
        }
        if (e->kind == Event::Head && (e->header.type == ZABORT || e->header.type == ZCAN)) peer_ended();
      }
    }
    throw Stop{TransferResult::TimedOut, "no answer to the end of the batch"};
  }

  Wire w_;
  FileStore& store_;
  const ZmodemOptions& opt_;
  ZmodemStats& st_;
  std::size_t block_;
  bool crc32_ = false;
  std::size_t rx_buflen_ = 0;
  int64_t pos_ = 0, acked_ = 0, last_rpos_ = -1;
  int64_t rx_known_ = 0;  // the most the receiver has said it has of this file
  std::size_t window_ = 0;
  int errors_in_row_ = 0;
  bool eof_sent_ = false;
  std::string note_;
  std::string cache_;
  int64_t cache_at_ = 0;
};

}  // namespace

TransferResult zmodem_send(TransferLink& link, FileStore& store, const ZmodemOptions& opt, ZmodemStats* stats) {
  ZmodemStats local;
  Sender s(link, store, opt, stats ? *stats : local);
  return s.run();
}

}  // namespace vox::proto
