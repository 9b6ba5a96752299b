// The ZMODEM receiver: asks for files with ZRINIT, takes each one from the position we
// already have, goes back to the last good byte with ZRPOS after any damage, and checks the
// end position before a file counts as received.
#include <memory>

#include "transfer/protocols/zmodem.h"
#include "transfer/protocols/zmodem_wire.h"

namespace vox::proto {
namespace {

using namespace zm;

// The attention string a sender may give in ZSINIT; we send it before each ZRPOS.
constexpr std::size_t MAX_ATTN = 32;

struct Offer {
  Header head;
  FileInfo info;
};

class Receiver {
 public:
  Receiver(TransferLink& link, FileStore& store, const ZmodemOptions& opt, ZmodemStats& st)
      : w_(link, opt), store_(store), opt_(opt), st_(st) {
    w_.dec.set_drop_raw_controls(opt.ask_escape_controls);
  }

  TransferResult run(std::string_view already) {
    w_.push(already);
    bool ask_first = true;
    try {
      for (;;) {
        auto offer = next_offer(ask_first);
        ask_first = true;
        if (!offer) return TransferResult::Done;
        // After a refused file the sender goes on with the next one by itself.
        ask_first = take_file(*offer);
      }
    } catch (const Stop& s) {
      if (sink_) {
        try {
          sink_->abandon();
        } catch (...) {
        }
        sink_.reset();
      }
      return w_.conclude(s, st_);
    }
  }

 private:
  void send_zrinit() {
    uint8_t f0 = CANFDX | CANOVIO | CANFC32;
    if (opt_.ask_escape_controls) f0 |= ESCCTL;
    // ZP0/ZP1 hold our buffer size: 0, we take a full stream.
    w_.send_hex(Header::with_flags(ZRINIT, f0));
  }

  void send_rpos() {
    rpos_at_ = w_.now();
    rpos_rx_ = rx_;
    if (!attn_.empty()) w_.send(attn_);
    w_.send_hex(Header::with_pos(ZRPOS, static_cast<uint32_t>(rx_)));
  }

  void error(const char* why) { w_.count_error(st_, errors_in_row_, why); }

  // For a timeout after our ZRPOS, headers at other positions are taken as what the sender
  // sent before it got our ZRPOS (or an earlier one), still on the line: a line that holds
  // data back can deliver that long after. Answering each with another ZRPOS would only make
  // the sender start over again behind it; if our ZRPOS was lost, the timeout asks again.
  // Once data at our position came, the sender is past all that: a header elsewhere is new.
  bool stale() { return rx_ == rpos_rx_ && w_.now() - rpos_at_ < opt_.timeout_ms; }

  // The data subpacket behind a header just read; none if it did not come intact.
  std::optional<std::string> subpacket() {
    auto e = w_.wait(w_.now() + opt_.timeout_ms, true);
    if (e && e->kind == Event::Data) return std::move(e->data);
    return std::nullopt;
  }

  // Sends ZRINIT and waits for the next ZFILE; none once the sender ended the batch.
  std::optional<Offer> next_offer(bool ask_first) {
    if (ask_first) send_zrinit();
    int tries = 0;
    int64_t deadline = w_.now() + opt_.timeout_ms;
    for (;;) {
      auto e = w_.wait(deadline);
      if (!e) {
        if (++tries >= opt_.max_tries) throw Stop{TransferResult::TimedOut, "no answer from the sender"};
        send_zrinit();
        deadline = w_.now() + opt_.timeout_ms;
        continue;
      }
      if (e->kind == Event::BadHead || e->kind == Event::BadData) {
        error(e->why);
        continue;
      }
      if (e->kind != Event::Head) continue;
      const Header& h = e->header;
      switch (h.type) {
        case ZRQINIT:
        case ZEOF:  // our ZRINIT after the last file was lost
          // Counted, so that a peer repeating them for ever still ends the wait.
          if (++tries >= opt_.max_tries) throw Stop{TransferResult::TimedOut, "the sender never offers a file"};
          send_zrinit();
          break;
        case ZSINIT: {
          auto d = subpacket();
          if (!d) {
            w_.send_hex(Header::with_pos(ZNAK, 0));
            break;
          }
          std::string attn = d->substr(0, d->find('\0'));
          attn_.clear();
          // 0xDD (a break) and 0xDE (a pause) are commands to the sender's own line driver.
          for (char c : attn.substr(0, MAX_ATTN))
            if (c != '\xdd' && c != '\xde') attn_ += c;
          w_.send_hex(Header::with_pos(ZACK, 1));
          break;
        }
        case ZFILE: {
          auto d = subpacket();
          auto info = d ? parse_file_info(*d) : std::nullopt;
          if (!info) {
            error("bad file header");
            w_.send_hex(Header::with_pos(ZNAK, 0));
            break;
          }
          return Offer{h, *info};
        }
        case ZCOMMAND:
          // A sender may ask us to run a command; we never do.
          (void)subpacket();
          w_.send_hex(Header::with_pos(ZCOMPL, 1));
          break;
        case ZFREECNT:
          w_.send_hex(Header::with_pos(ZACK, 0));
          break;
        case ZFIN:
          w_.send_hex(Header::with_pos(ZFIN, 0));
          swallow_over_and_out();
          return std::nullopt;
        case ZABORT:
        case ZFERR:
        case ZCAN:
          throw Stop{TransferResult::CancelledByPeer, "the sender ended the transfer"};
        case ZDATA:
          w_.dec.expect_header();  // stale data of a file we are done with
          break;
        default:
          break;
      }
    }
  }

  // Headers with which a sender gives up the file it is on, and the batch with it.
  static bool ends_the_file(uint8_t type) {
    return type == ZSKIP || type == ZFIN || type == ZABORT || type == ZFERR || type == ZCAN;
  }
  [[noreturn]] void sender_ended(uint8_t type) {
    if (type == ZFIN) w_.send_hex(Header::with_pos(ZFIN, 0));
    throw Stop{TransferResult::CancelledByPeer, "the sender ended the transfer"};
  }

  // Before going on from what the store kept: asks the sender for the CRC-32 of its file's
  // first rx_ bytes and compares. A sender that does not answer cannot vouch for it.
  bool sender_has_what_we_kept() {
    const std::optional<uint32_t> kept = file_op([&] { return sink_->kept_crc32(); });
    if (!kept) return true;  // a store that cannot tell stands by its offset
    const Header ask = Header::with_pos(ZCRC, static_cast<uint32_t>(rx_));
    w_.send_hex(ask);
    const int64_t deadline = w_.now() + opt_.timeout_ms;
    // A damaged answer is asked for again at once, a few times; silence means no answer.
    for (int damaged = 0;;) {
      auto e = w_.wait(deadline);
      if (!e) return false;
      if (e->kind == Event::BadHead && ++damaged <= 3) w_.send_hex(ask);
      if (e->kind != Event::Head) continue;
      switch (e->header.type) {
        case ZCRC:
          return e->header.pos() == *kept;
        case ZFILE:
          w_.send_hex(ask);  // it offered again before our question arrived
          break;
        default:
          if (ends_the_file(e->header.type)) sender_ended(e->header.type);
          break;
      }
    }
  }

  // The sender ends with "OO"; read it so it does not show on the screen.
  void swallow_over_and_out() { st_.after_end = w_.over_and_out(w_.now() + 1000); }

  // One offered file, step by step: where it goes, where it starts, its data, its end.
  // False when it was skipped.
  bool take_file(const Offer& o) {
    if (!open_offered(o)) return false;
    if (!choose_start(o)) return false;
    ask_for_data();
    receive_data();
    end_file(o);
    return true;
  }

  // Refuses the offered file (the sender goes on with its next one); false, for take_file.
  bool skip_file(const char* note = nullptr) {
    ++st_.files_skipped;
    if (note) {
      w_.prog.note = note;
      w_.report(true);
    }
    w_.send_hex(Header::with_pos(ZSKIP, 0));
    return false;
  }

  // Asks the store where the offered file goes; false when it would rather not have it.
  bool open_offered(const Offer& o) {
    bool resume = o.head.f0() == ZCRESUM;
    w_.prog = TransferProgress{};
    w_.prog.file_name = o.info.name;
    w_.prog.total = o.info.length.value_or(-1);
    sink_ = file_op([&] { return store_.open_received(o.info.name, o.info.length, o.info.mtime, resume); });
    if (!sink_) return skip_file("skipped");
    rx_ = file_op([&] { return sink_->offset(); });
    return true;
  }

  // Where the file starts: after what the store kept, when that can be the start of the
  // offered file, else at 0 under a free name. False when the file was skipped.
  bool choose_start(const Offer& o) {
    if (rx_ < 0 || (o.info.length && rx_ > *o.info.length) || rx_ > UINT32_MAX) {
      // What we have is longer than what is offered: not the same file.
      file_op([&] { sink_->abandon(); return 0; });
      sink_.reset();
      return skip_file();
    }
    if (rx_ > 0 && !sender_has_what_we_kept()) {
      // The same name, length and date, but another file: what we kept stays for the
      // sender it came from, and this one arrives whole under a free name.
      file_op([&] { sink_->abandon(); return 0; });
      sink_ = file_op([&] { return store_.open_received(o.info.name, o.info.length, o.info.mtime, false); });
      if (!sink_) return skip_file();
      rx_ = file_op([&] { return sink_->offset(); });
      w_.prog.note = "not the file kept: taken whole";
      w_.report(true);
    }
    return true;
  }

  // The first ZRPOS of the file, from where it starts.
  void ask_for_data() {
    if (rx_ > 0) w_.prog.note = "resuming at " + std::to_string(rx_);
    w_.prog.bytes = rx_;
    w_.report(true);
    errors_in_row_ = 0;
    send_rpos();
    w_.progressed();
  }

  // Where the data loop stands.
  struct Stream {
    bool in_sync = false;  // a ZDATA at our position came; its subpackets are ours
    bool refile = false;   // the sender repeated ZFILE: answer once its subpacket is read
    int64_t deadline = 0;
  };

  // Takes the file's data, going back after damage, until the ZEOF at our position.
  void receive_data() {
    Stream s;
    s.deadline = w_.now() + opt_.timeout_ms;
    for (;;) {
      auto e = w_.wait(s.deadline, s.in_sync);
      if (!e) {
        on_silence(s);
        continue;
      }
      switch (e->kind) {
        case Event::Data:
          on_data(*e, s);
          break;
        case Event::BadData:
        case Event::BadHead:
          on_damage(*e, s);
          break;
        case Event::Head:
          if (on_header(e->header, s)) return;
          break;
        case Event::Cancel:
          break;
      }
    }
  }

  void on_silence(Stream& s) {
    if (!s.in_sync && w_.now() - rpos_at_ < opt_.timeout_ms * 3 && w_.now() - w_.heard_at() < opt_.timeout_ms) {
      // Data still coming after our ZRPOS is the old stream the line holds; the sender got
      // our request or will show it did not by going quiet or ending. Asking again now
      // would only make it start over once more, behind all of this.
      s.deadline = w_.heard_at() + opt_.timeout_ms;
      return;
    }
    error("timeout");
    s.in_sync = false;
    w_.dec.expect_header();
    send_rpos();
    s.deadline = w_.now() + opt_.timeout_ms;
  }

  void on_data(const Event& e, Stream& s) {
    if (s.refile) {
      // The repeated ZFILE's own subpacket: what follows it is not ours until a ZDATA
      // at our position comes.
      s.refile = false;
      s.in_sync = false;
      send_rpos();
      return;
    }
    if (!s.in_sync) return;
    if (!e.data.empty()) {
      file_op([&] { sink_->write(e.data); return 0; });
      rx_ += static_cast<int64_t>(e.data.size());
      w_.progressed();
    }
    errors_in_row_ = 0;
    ++w_.prog.blocks;
    w_.prog.bytes = rx_;
    w_.report();
    if (e.end == ZCRCQ || e.end == ZCRCW) w_.send_hex(Header::with_pos(ZACK, static_cast<uint32_t>(rx_)));
    if (e.end == ZCRCW || e.end == ZCRCE) s.in_sync = false;
    s.deadline = w_.now() + opt_.timeout_ms;
  }

  void on_damage(const Event& e, Stream& s) {
    // Once we have asked to go back, the rest of the old stream is expected garbage.
    s.refile = false;
    if (s.in_sync || e.kind == Event::BadData) {
      error(e.why);
      s.in_sync = false;
      send_rpos();
    }
  }

  // True for the ZEOF that ends the file.
  bool on_header(const Header& h, Stream& s) {
    // Only progress puts the timeout off: a sender repeating a stale ZEOF must not keep
    // us from asking again.
    switch (h.type) {
      case ZDATA:
        if (h.pos() == static_cast<uint32_t>(rx_)) {
          s.in_sync = true;
          s.deadline = w_.now() + opt_.timeout_ms;
        } else {
          s.in_sync = false;
          w_.dec.expect_header();
          // Soon after our ZRPOS this is a restart of the sender's that was already on
          // its way (or one for an earlier ZRPOS); the one we asked for follows.
          if (!stale()) {
            error("out of place data");
            send_rpos();
          }
        }
        return false;
      case ZEOF:
        if (h.pos() == static_cast<uint32_t>(rx_)) return true;
        if (stale()) return false;
        // The sender thinks it is done and we are not: it may have left before our
        // ZRPOS arrived, or our ZRPOS was lost. Ask again (a second ZRPOS at the same
        // place costs the sender a restart, nothing more).
        s.in_sync = false;
        error("end before all data");
        send_rpos();
        return false;
      case ZFILE:
        s.refile = true;
        s.in_sync = false;
        return false;
      default:
        if (ends_the_file(h.type)) sender_ended(h.type);
        return false;
    }
  }

  // The whole file is here: it is kept, under the sender's date.
  void end_file(const Offer& o) {
    if (o.info.length && *o.info.length != rx_) w_.prog.note = "length differs from the announced one";
    file_op([&] { sink_->finish(rx_, o.info.mtime); return 0; });
    sink_.reset();
    w_.stop_stall_clock();
    ++st_.files_done;
    w_.prog.note = "received";
    w_.report(true);
  }

  Wire w_;
  FileStore& store_;
  const ZmodemOptions& opt_;
  ZmodemStats& st_;
  std::unique_ptr<SinkFile> sink_;
  int64_t rx_ = 0;
  int errors_in_row_ = 0;
  std::string attn_;
  int64_t rpos_at_ = 0;  // when we last sent ZRPOS
  int64_t rpos_rx_ = -1; // and for which position
};

}  // namespace

TransferResult zmodem_receive(TransferLink& link, FileStore& store, const ZmodemOptions& opt, std::string_view already,
                              ZmodemStats* stats) {
  ZmodemStats local;
  Receiver r(link, store, opt, stats ? *stats : local);
  return r.run(already);
}

}  // namespace vox::proto
