#include "transfer/protocol_transfer.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/console_io.h"
#include "core/constants.h"
#include "core/failure.h"
#include "core/recovery.h"
#include "core/row25.h"
#include "core/state_files.h"
#include "transfer/file_request.h"
#include "transfer/gathering_sink.h"
#include "transfer/protocols/dos_file_store.h"
#include "transfer/protocols/ymodem.h"
#include "transfer/protocols/zmodem.h"
#include "transfer/protocols/zmodem_autostart.h"
#include "transfer/text_receive.h"
#include "transfer/text_transmit.h"
#include "transfer/transfer_progress.h"

namespace vox {

std::vector<std::string> batch_names(Program& p, const std::string& spec);

namespace {

// How long bytes that may be the start of a sender's header wait for the rest of it: a
// sender writes a header at once, and a hex one, 18 bytes to the end of its CRC, takes
// 0.6 s at 300 bits per second (1.8 s at 110).
constexpr int64_t AUTOSTART_HOLD_MS = 2000;

// The program as a protocol engine's line: timed reads through the waiter and the clock,
// the four cancel keys, the progress on row 25.
class ProgramLink final : public proto::TransferLink {
 public:
  ProgramLink(Program& p, std::string protocol) : p_(p), meter_(std::move(protocol)) {
    heard_ms_ = p.dev.clock.now_ms();
  }

  void send(std::string_view bytes) override {
    // How long the far end had been silent when we last spoke: at a give-up, that is what
    // our cancel answered (the linger after it would only add to it).
    silent_when_sent_ms_ = p_.dev.clock.now_ms() - heard_ms_;
    p_.dev.line.write(bytes);
    just_sent_ = true;
  }
  std::string receive(int64_t deadline_ms, std::size_t max) override {
    // Once the engine has the cancel, it still listens for a moment to tell a peer that
    // talks on again: a cancel made before this wait does not cut it short.
    const bool cancelled_before = cancelled_;
    // Right after something went out its answer is not there yet: the first look is the
    // wait (which returns at once for anything already there, a key too), not a read that
    // finds nothing before the same wait.
    if (just_sent_) {
      just_sent_ = false;
      if (p_.dev.clock.now_ms() < deadline_ms) p_.dev.waiter.wait(true, true, deadline_ms);
    }
    for (;;) {
      if (std::size_t n = p_.dev.line.bytes_waiting()) {
        heard_ms_ = p_.dev.clock.now_ms();
        return p_.dev.line.read(std::min(n, max));
      }
      // A key wakes the wait too: read it, so a key that is not a cancel cannot keep the
      // wait from blocking, and a cancel is seen at once.
      poll_keys();
      if ((cancelled_ && !cancelled_before) || p_.dev.clock.now_ms() >= deadline_ms) return {};
      p_.dev.waiter.wait(true, true, deadline_ms);
    }
  }
  void flush_input() override {
    while (std::size_t n = p_.dev.line.bytes_waiting()) p_.dev.line.read(n);
  }
  int64_t now_ms() override { return p_.dev.clock.now_ms(); }
  bool cancel_requested() override {
    poll_keys();
    return cancelled_;
  }
  void progress(const proto::TransferProgress& t) override {
    const bool new_file = t.file_name != file_;
    if (new_file) {
      file_ = t.file_name;
      skip_told_ = false;
      meter_.start_file(p_, t.file_name, t.bytes);
      if (!file_.empty()) print_line(p_, "***" + meter_.protocol() + " file " + shown_name(file_));
    }
    if (t.skipped && !skip_told_) {
      skip_told_ = true;
      print_line(p_, "***" + shown_name(file_) + " " + (t.note.empty() ? "skipped" : t.note));
    }
    meter_.show(p_, t.bytes, t.total, t.errors);
  }
  bool cancelled() const { return cancelled_; }
  int64_t silent_when_sent_ms() const { return silent_when_sent_ms_; }

 private:
  void poll_keys() {
    for (;;) {
      const std::string k = p_.dev.keys.poll_key();
      if (k.empty()) return;
      if (transfer_cancel_key(k)) cancelled_ = true;
    }
  }

  Program& p_;
  ProgressMeter meter_;
  bool cancelled_ = false, just_sent_ = false;
  std::string file_;
  bool skip_told_ = false;
  int64_t heard_ms_ = 0, silent_when_sent_ms_ = 0;
};

// A received file, watched: one the transfer broke off is named afterwards with what it
// holds.
class WatchedSink final : public proto::SinkFile {
 public:
  WatchedSink(std::unique_ptr<proto::SinkFile> inner, std::vector<std::string>& abandoned)
      : inner_(std::move(inner)), abandoned_(abandoned) {}
  const std::string& name() const override { return inner_->name(); }
  int64_t offset() const override { return inner_->offset(); }
  std::optional<uint32_t> kept_crc32() const override { return inner_->kept_crc32(); }
  void write(std::string_view bytes) override { inner_->write(bytes); }
  void finish(std::optional<int64_t> length, int64_t mtime) override { inner_->finish(length, mtime); }
  void abandon() override {
    abandoned_.push_back(inner_->name());
    inner_->abandon();
  }

 private:
  std::unique_ptr<proto::SinkFile> inner_;
  std::vector<std::string>& abandoned_;
};

// The drives' store, telling the user at once when a received file is saved under another
// name than the sender's.
class ScreenStore final : public proto::FileStore {
 public:
  ScreenStore(Program& p, std::string dir) : p_(p), store_(p.dev.files, std::move(dir), state_files_if_kept(p)) {}
  proto::DosFileStore& inner() { return store_; }
  std::unique_ptr<proto::SourceFile> next_to_send() override { return store_.next_to_send(); }
  std::unique_ptr<proto::SinkFile> open_received(const std::string& sent_name, std::optional<int64_t> length,
                                                 int64_t mtime, bool resume) override {
    auto sink = store_.open_received(sent_name, length, mtime, resume);
    for (; notes_shown_ < store_.notes().size(); ++notes_shown_)
      print_line(p_, "***" + shown_name(sent_name) + " " + shown_name(store_.notes()[notes_shown_]));
    if (sink && sink->offset() > 0)
      print_line(p_, "***Resuming " + shown_name(sink->name()) + " at byte" + number_text(static_cast<long>(sink->offset())));
    if (!sink) {
      ++refused_;
      return sink;
    }
    return std::make_unique<WatchedSink>(std::make_unique<GatheringSink>(std::move(sink)), abandoned_);
  }
  int refused() const { return refused_; }
  // Received files the transfer broke off, by full name.
  const std::vector<std::string>& abandoned() const { return abandoned_; }

 private:
  Program& p_;
  proto::DosFileStore store_;
  std::size_t notes_shown_ = 0;
  int refused_ = 0;
  std::vector<std::string> abandoned_;
};

struct Outcome {
  proto::TransferResult result = proto::TransferResult::Done;
  std::optional<DeviceError> failure;
  int files = 0, skipped = 0;
};

std::string ending_text(proto::TransferResult r, bool receive, int64_t silent_ms) {
  using proto::TransferResult;
  // A far end that stopped answering: the give-up says so, not as if someone cancelled.
  if ((r == TransferResult::TimedOut || r == TransferResult::TooManyErrors) && silent_ms >= DEAD_LINE_MS)
    return no_answer_text(silent_ms);
  switch (r) {
    case TransferResult::Done: return "***End of Batch - verified";
    case TransferResult::CancelledByUs: return receive ? "***Cancelled by Receiver" : "***Cancelled by Transmitter";
    case TransferResult::CancelledByPeer: return receive ? "***Cancelled by Transmitter" : "***Cancelled by Receiver";
    case TransferResult::TooManyErrors: return "***Too many errors - cancelled";
    case TransferResult::TimedOut: return "***Timeout - cancelled";
    case TransferResult::LineFailed: return "***Line failure - transfer ended";
    case TransferResult::FileFailed: return "***File failure - transfer ended";
  }
  return "";
}

std::string protocol_name(Protocol pr) { return pr == Protocol::Ymodem ? "YMODEM" : "ZMODEM"; }

// Runs one engine; a failure behind its end is handed to the recovery, which shows the
// program's message for it. Returns the point to go on at when that is outside the transfer.
Resume run_engine(Program& p, bool receive, Protocol pr, const std::string& dir_or_pattern, const std::string& already,
                  Outcome& o) {
  ProgramLink link(p, protocol_name(pr));
  std::vector<std::string> abandoned;
  const Resume setup = guarded(p, [&] {
    at_site(receive ? XMODEM_RECEIVE : XMODEM_TRANSMIT, [&] {
      set_xmodem_frame(p);
      ScreenStore store(p, receive ? dir_or_pattern : std::string());
      if (!receive) {
        for (const std::string& name : batch_names(p, dir_or_pattern)) store.inner().add_to_send(name);
      }
      if (pr == Protocol::Ymodem) {
        proto::YmodemBatch batch(link);
        o.result = receive ? batch.receive(store) : batch.send(store);
        o.failure = batch.failure();
        // A file the store refused still goes through the protocol (received and dropped),
        // and the batch counts it done.
        o.skipped = store.refused();
        o.files = std::max(batch.files_done() - o.skipped, 0);
      } else {
        proto::ZmodemStats stats;
        proto::ZmodemOptions opt;
        // The usual escapes (ZDLE, XON, XOFF, DLE, CR after '@') carry a file through flow
        // control and the modem's telnet; every control besides would put a quarter more
        // bytes on the line for random data. A receiver that needs it asks (ESCCTL).
        opt.escape_controls = p.st.transfer.zmodem_escape_all;
        o.result = receive ? proto::zmodem_receive(link, store, opt, already, &stats)
                           : proto::zmodem_send(link, store, opt, &stats);
        o.files = stats.files_done;
        o.skipped = stats.files_skipped;
        if (stats.device_error != 0) o.failure = DeviceError(stats.device_error, stats.message);
        // What the remote said right behind the sender's last "OO" (a shell prompt, the
        // modem's NO CARRIER when the host hangs up at once) belongs to the terminal.
        if (!stats.after_end.empty()) p.dev.line.unread(stats.after_end);
      }
      abandoned = store.abandoned();
    });
  });
  if (setup != Resume::None) return setup;
  const bool done = o.result == proto::TransferResult::Done;
  print_line(p);
  print_line(p, ending_text(o.result, receive, link.silent_when_sent_ms()));
  if (done && !receive)
    print_line(p, "***" + std::to_string(o.files) + " file(s) sent" +
                      (o.skipped ? ", " + std::to_string(o.skipped) + " skipped" : ""));
  if (!done)
    for (const std::string& name : abandoned) tell_kept(p, name);
  if (o.failure) {
    const DeviceError e = *o.failure;
    return guarded(p, [&] { at_site(receive ? XMODEM_RECEIVE : XMODEM_TRANSMIT, [&] { throw e; }); });
  }
  return Resume::None;
}

// The points a failure inside a batch transfer may be given that belong to the transfer:
// it has ended by then, so they all mean "carry on after it".
bool transfer_point(Resume r) {
  return r == Resume::None || r == Resume::XmodemReceiveWait || r == Resume::XmodemReceiveCancel ||
         r == Resume::XmodemTransmitReply || r == Resume::FileSpecPrompt;
}

}  // namespace

// Every file a name or pattern stands for, as full DOS names.
std::vector<std::string> batch_names(Program& p, const std::string& spec) {
  if (spec.find_first_of("*?") == std::string::npos) return {spec};
  const std::size_t cut = spec.find_last_of(":\\");
  const std::string dir = cut == std::string::npos ? std::string() : spec.substr(0, cut + 1);
  std::vector<std::string> out;
  for (const std::string& n : p.dev.files.list(spec)) out.push_back(dir + n);
  return out;
}

void check_batch_transmit_files(Program& p, const std::string& spec) {
  const std::vector<std::string> names = batch_names(p, spec);
  if (names.empty()) throw DeviceError(ERR_FILE_NOT_FOUND, spec + ": no match");
  for (const std::string& n : names) {
    RecordFile f;
    f.open(p.dev.files, n, false);
    f.close();
  }
}

void check_batch_receive_dir(Program& p, const std::string& spec) {
  // A drive alone is its current directory; anything longer must be a directory there.
  if (spec.size() <= 2) return;
  (void)p.dev.files.list(spec + "\\");  // 53 when there is no such directory
}

// Receives a batch and ends the receive: a batch the sender finished ends as one, with how
// many files came; any other end as a terminated receive.
Resume receive_batch(Program& p, Protocol pr, const std::string& dir, const std::string& already) {
  Outcome o;
  const Resume r = run_engine(p, true, pr, dir, already, o);
  if (r == Resume::None && o.result == proto::TransferResult::Done)
    end_receive(p, "===END OF BATCH: " + std::to_string(o.files) + " FILE(S) RECEIVED" +
                       (o.skipped ? ", " + std::to_string(o.skipped) + " SKIPPED" : "") + "===");
  else
    end_receive(p);
  return r;
}

void batch_receive(Program& p) {
  ProgramState& s = p.st;
  const Protocol pr = s.transfer.receive_protocol;
  print_line(p, "===RECEIVE FILES WITH " + protocol_name(pr) + "===");
  print_line(p);
  print_line(p, "***Holding for Start...");
  const Resume r = receive_batch(p, pr, s.transfer.receive_file_name, {});
  if (!transfer_point(r)) pass_on(r);
}

void batch_transmit(Program& p) {
  ProgramState& s = p.st;
  const Protocol pr = s.transfer.transmit_protocol;
  print_line(p, "===TRANSMIT FILES WITH " + protocol_name(pr) + "===");
  print_line(p);
  Outcome o;
  const Resume r = run_engine(p, false, pr, s.transfer.transmit_file_name, {}, o);
  const bool sent = o.result == proto::TransferResult::Done;
  // Only a batch the receiver took whole ends with the end-of-file line (and, with messages
  // on, tells the remote so); a refused or broken-off one is a terminated transmission.
  if (r == Resume::None && sent)
    finish_transmit(p);
  else
    terminate_transmit(p);
  if (!transfer_point(r)) pass_on(r);
}

bool zmodem_autostart_armed(const Program& p) {
  const TransferState& t = p.st.transfer;
  return t.zmodem_autostart && !t.receive_active && !t.transmit_active;
}

namespace {

// The scanner and since when it holds bytes, kept between the terminal's reads.
struct AutostartWork final : CommandWork {
  proto::zm::AutostartScanner scanner;
  int64_t held_since = 0;
};

AutostartWork* autostart_work(const Program& p) { return static_cast<AutostartWork*>(p.zmodem_autostart.get()); }

}  // namespace

AutostartSplit zmodem_autostart_scan(Program& p, std::string chunk) {
  AutostartSplit out;
  AutostartWork* w = autostart_work(p);
  if (!zmodem_autostart_armed(p)) {
    out.show = w && w->scanner.held() > 0 ? w->scanner.flush() + chunk : std::move(chunk);
    return out;
  }
  if (!w) {
    p.zmodem_autostart = std::make_unique<AutostartWork>();
    w = autostart_work(p);
  }
  const bool was_holding = w->scanner.held() > 0;
  proto::zm::AutostartScanner::Result r = w->scanner.scan(chunk);
  out.show = std::move(r.show);
  if (r.found) {
    out.found = true;
    out.rest = std::move(r.rest);
    return out;
  }
  if (w->scanner.held() == 0) return out;
  const int64_t now = p.dev.clock.now_ms();
  // Bytes shown now mean the old candidate is settled and the held ones begin a new one.
  if (!was_holding || !out.show.empty()) w->held_since = now;
  if (now - w->held_since >= AUTOSTART_HOLD_MS) out.show += w->scanner.flush();
  return out;
}

std::optional<int64_t> zmodem_autostart_due(const Program& p) {
  const AutostartWork* w = autostart_work(p);
  if (!w || w->scanner.held() == 0) return std::nullopt;
  return w->held_since + AUTOSTART_HOLD_MS;
}

std::string zmodem_autostart_release(Program& p) {
  AutostartWork* w = autostart_work(p);
  return w ? w->scanner.flush() : std::string();
}

void zmodem_autostart_download(Program& p, const std::string& rest) {
  ProgramState& s = p.st;
  s.transfer.receive_mode = ReceiveMode::Xmodem;
  s.transfer.receive_protocol = Protocol::Zmodem;
  s.transfer.receive_file_name = s.applied.logged_drive;
  s.transfer.receive_active = true;
  beep(p);
  print_line(p);
  s.terminal.status_text = " Receiving with ZMODEM into " + s.applied.logged_drive + "  (ALT-R or PgDn to Terminate)";
  show_status(p);
  print_line(p, "===RECEIVE FILES WITH ZMODEM===");
  print_line(p);
  const Resume r = receive_batch(p, Protocol::Zmodem, s.applied.logged_drive, rest);
  if (!transfer_point(r)) pass_on(r);
}

}  // namespace vox
