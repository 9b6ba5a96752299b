#include "transfer/xmodem.h"

#include <algorithm>
#include <cstdint>

#include "core/console_io.h"
#include "core/constants.h"
#include "core/failure.h"
#include "core/recovery.h"
#include "transfer/file_request.h"
#include "transfer/protocols/xmodem_engine.h"
#include "transfer/text_receive.h"
#include "transfer/text_transmit.h"
#include "transfer/xmodem_block.h"

namespace vox {
namespace {

// Between the two CANs of a receiver's cancel: long enough for a sender that takes only a
// CAN read on its own as a cancel to have read the first one alone.
constexpr int64_t CAN_GAP_MS = 1000;
const std::string ACK_BYTE(1, ACK), CAN_BYTE(1, CAN);

// The program's line as the prompt's XMODEM reads it: the receive buffer and the waiter,
// the four cancel keys looked at one key at a time where the engine looks, and nothing on
// row 25 but what the events below show. A transmit wakes for keys while it waits for an
// answer; a receive does not look at the keyboard while it waits.
class PromptLink final : public proto::TransferLink {
 public:
  PromptLink(Program& p, bool watch_keys) : p_(p), watch_keys_(watch_keys) { heard_ms_ = now_ms(); }

  void send(std::string_view bytes) override {
    p_.dev.line.write(bytes);
    just_sent_ = true;
  }
  std::string receive(int64_t deadline_ms, std::size_t max) override {
    SerialLine& line = p_.dev.line;
    // Right after something went out its answer is not there yet: the first look is the
    // wait, which returns at once for anything already there.
    bool waited = false;
    if (just_sent_) {
      just_sent_ = false;
      if (now_ms() < deadline_ms) {
        p_.dev.waiter.wait(watch_keys_, true, deadline_ms);
        waited = true;
      }
    }
    for (;;) {
      if (std::size_t n = line.bytes_waiting()) {
        heard_ms_ = now_ms();
        return line.read(std::min(n, max));
      }
      // A wait that watched the keys may have ended for one: the engine looks at it.
      if (now_ms() >= deadline_ms || (waited && watch_keys_)) return {};
      p_.dev.waiter.wait(watch_keys_, true, deadline_ms);
      waited = true;
    }
  }
  void idle_until(int64_t deadline_ms) override {
    while (now_ms() < deadline_ms) p_.dev.waiter.wait(false, false, deadline_ms);
  }
  void flush_input() override {
    SerialLine& line = p_.dev.line;
    while (std::size_t n = line.bytes_waiting()) line.read(n);
  }
  int64_t now_ms() override { return p_.dev.clock.now_ms(); }
  // One key at a time: a cancel key asks to cancel; any other key is dropped.
  bool cancel_requested() override {
    if (!transfer_cancel_key(p_.dev.keys.poll_key())) return false;
    key_cancel_ = true;
    return true;
  }
  void progress(const proto::TransferProgress&) override {}

  bool key_cancel() const { return key_cancel_; }
  int64_t heard_ms() const { return heard_ms_; }
  void heard_now() { heard_ms_ = now_ms(); }

 private:
  Program& p_;
  bool watch_keys_;
  bool just_sent_ = false, key_cancel_ = false;
  int64_t heard_ms_ = 0;
};

// A line operation of an ending: a failure is shown by the recovery, and the ending goes
// on, since there is nothing left to resume.
template <class F>
void while_ending(Program& p, SiteNumber site, F&& f) {
  (void)guarded(p, [&] { at_site(site, f); });
}

// --- Receiving ---

enum class RxEnd { NotStarted, EndOfFile, CancelledByTransmitter, CancelledByReceiver };

const char* receive_error_text(BlockVerdict v) {
  switch (v) {
    case BlockVerdict::Long:
      return "**Long  Block in #";
    case BlockVerdict::WrongNumber:
      return "**Block # Error in #";
    case BlockVerdict::BadComplement:
      return "**Complement Error in #";
    case BlockVerdict::BadChecksum:
      return "**Checksum Error in #";
    default:
      return "**Short Block in #";
  }
}

// The received file: the data of the k-th block is record k, a 1K block's eight records
// written in one call.
class RecordSink final : public proto::SinkFile {
 public:
  RecordSink(RecordFile& file, XmodemWork& w, std::string name) : file_(file), w_(w), name_(std::move(name)) {}
  const std::string& name() const override { return name_; }
  int64_t offset() const override { return 0; }
  std::optional<uint32_t> kept_crc32() const override { return std::nullopt; }
  void write(std::string_view bytes) override {
    file_.write_records(w_.next_record, bytes);
    w_.next_record += static_cast<int>((bytes.size() + XMODEM_DATA_SIZE - 1) / XMODEM_DATA_SIZE);
  }
  void finish(std::optional<int64_t>, int64_t) override {}
  void abandon() override {}

 private:
  RecordFile& file_;
  XmodemWork& w_;
  std::string name_;
};

// What a receive shows: the checksum form's lines, and the CRC form's row 25.
class ReceiveScreen final : public proto::XmodemEvents {
 public:
  ReceiveScreen(Program& p, XmodemWork& w) : p_(p), w_(w) {}
  const proto::XmodemEngine* engine = nullptr;

  void holding() override { print_line(p_, "***Holding for Start..."); }
  void accepted(long shown, std::size_t bytes) override {
    w_.heard_ms = p_.dev.clock.now_ms();
    // The rate counts from the first block: what came after it, over the time since.
    if (w_.meter_on && shown == 1)
      w_.meter.start_file(p_, p_.st.transfer.receive_file_name, static_cast<int64_t>(bytes));
    print(p_, "Received Block #");  // two pieces: no string built a block
    print(p_, number_text(shown));
  }
  void stored() override {
    ++w_.good_blocks;
    print_line(p_, "- verified");
  }
  void refused(BlockVerdict why, long shown) override { print_line(p_, receive_error_text(why) + number_text(shown)); }
  void repeated() override { print_line(p_, "**Requesting Next Block"); }
  void timed_out() override { print_line(p_, "***Timeout"); }
  void bad_header() override { print_line(p_, "**Error in SOH"); }
  void next_block() override {
    if (!w_.meter_on || w_.good_blocks <= 1) return;
    w_.meter.set_protocol(engine->crc() ? "XMODEM-CRC" : "XMODEM");  // a =C receive may have fallen back
    w_.meter.show(p_, static_cast<int64_t>(w_.next_record - 1) * XMODEM_DATA_SIZE, -1,
                  static_cast<int>(engine->errors_total()));
  }

 private:
  Program& p_;
  XmodemWork& w_;
};

void start_receive(Program& p, RecordFile& file, XmodemWork& w) {
  // The prompt opened the file for appending; the blocks replace whatever it held.
  if (p.capture) p.capture->close();
  p.capture.reset();
  file.create(p.dev.files, p.st.transfer.receive_file_name);
  file.gather_writes();
  print_line(p, "===RECEIVE FILE WITH XMODEM===");
  print_line(p);
  set_xmodem_frame(p);
  w.heard_ms = p.dev.clock.now_ms();
}

// The added forms say why this side gave up; the checksum form keeps its own words.
std::string receiver_gave_up(Program& p, const XmodemWork& w) {
  if (!w.meter_on || w.key_cancel) return "***Cancelled by Receiver";
  if (w.error_count >= proto::PLAIN_ERROR_LIMIT) return "***Too many errors - cancelled";
  if (w.out_of_retries) return no_answer_text(p.dev.clock.now_ms() - w.heard_ms);
  return "***Cancelled by Receiver";
}

void end_xmodem_receive(Program& p, RecordFile& file, RxEnd how, const XmodemWork& w) {
  switch (how) {
    case RxEnd::NotStarted:
      break;
    case RxEnd::EndOfFile:
      print_line(p, "***End of File - verified");
      while_ending(p, XMODEM_RECEIVE, [&] { p.dev.line.write(ACK_BYTE); });
      break;
    case RxEnd::CancelledByTransmitter:
      print_line(p, "***Cancelled by Transmitter");
      break;
    case RxEnd::CancelledByReceiver:
      print_line(p, receiver_gave_up(p, w));
      // Senders that guard against line noise stop only on CANs in a row, and keep sending
      // blocks after a single one; a sender that wants a lone CAN has taken the first as
      // the cancel by the time the run comes.
      while_ending(p, XMODEM_RECEIVE, [&] {
        PromptLink link(p, false);
        p.dev.line.write(CAN_BYTE);
        link.idle_until(p.dev.clock.now_ms() + CAN_GAP_MS);
        p.dev.line.write(cancel_run());
        link.flush_input();
      });
      break;
  }
  while_ending(p, XMODEM_RECEIVE, [&] {
    file.close();
    restore_line_frame(p);
  });
  if (w.meter_on && how != RxEnd::EndOfFile && how != RxEnd::NotStarted)
    tell_kept(p, p.st.transfer.receive_file_name);
  end_receive(p);
}

RxEnd receive_end(proto::TransferResult r) {
  switch (r) {
    case proto::TransferResult::Done:
      return RxEnd::EndOfFile;
    case proto::TransferResult::CancelledByPeer:
      return RxEnd::CancelledByTransmitter;
    default:
      return RxEnd::CancelledByReceiver;
  }
}

// --- Transmitting ---

enum class TxEnd { Finished, CancelledByReceiver, CancelledByTransmitter };

// The file being sent: the length the transmit start took of it.
class RecordSource final : public proto::SourceFile {
 public:
  RecordSource(Program& p, long long length) : p_(p), length_(length) {}
  const std::string& name() const override { return p_.st.transfer.transmit_file_name; }
  int64_t size() const override { return length_; }
  int64_t mtime() const override { return 0; }
  std::string read(int64_t offset, std::size_t n) override {
    return p_.transmit_file->read_bytes(static_cast<std::uint64_t>(offset), n);
  }

 private:
  Program& p_;
  long long length_;
};

// What a transmit shows: the checksum form's lines, and the 1K form's row 25.
class TransmitScreen final : public proto::XmodemEvents {
 public:
  TransmitScreen(Program& p, XmodemWork& w, PromptLink& link) : p_(p), w_(w), link_(link) {}
  const proto::XmodemEngine* engine = nullptr;

  void holding() override {
    print_line(p_, "***Holding for Start...");
    link_.heard_now();
  }
  void sending(long number, int64_t acknowledged) override {
    if (w_.meter_on) {
      if (number == 1) w_.meter.start_file(p_, p_.st.transfer.transmit_file_name, 0);
      // What the blocks before this one carried: all acknowledged.
      w_.meter.show(p_, acknowledged, w_.file_length, static_cast<int>(engine->errors_total()));
    }
    print(p_, "Sending Block #");
    print(p_, number_text(number));
  }
  void acknowledged() override { print_line(p_, "- verified "); }
  void resending() override {
    print_line(p_);
    print(p_, "***Re-sending block...");
  }
  void end_marker() override { print(p_, "***Sending End Marker "); }
  void end_unanswered() override {
    print_line(p_);
    print_line(p_, "***End Marker not acknowledged; every block was");
  }

 private:
  Program& p_;
  XmodemWork& w_;
  PromptLink& link_;
};

void close_transmit_file(Program& p) {
  if (p.transmit_file) while_ending(p, XMODEM_TRANSMIT, [&] { p.transmit_file->close(); });
}

// The added forms say why this side gave up; the checksum form keeps its own words.
std::string transmitter_gave_up(Program& p, const XmodemWork* w) {
  if (!w || !w->meter_on || w->key_cancel) return "***Cancelled by Transmitter";
  const int64_t silent = p.dev.clock.now_ms() - w->heard_ms;
  const bool too_many = w->error_count >= proto::PLAIN_ERROR_LIMIT + 1;
  if (w->out_of_retries || (too_many && silent >= DEAD_LINE_MS)) return no_answer_text(silent);
  if (too_many) return "***Too many errors - cancelled";
  return "***Cancelled by Transmitter";
}

void end_xmodem_transmit(Program& p, TxEnd how, const XmodemWork* w) {
  switch (how) {
    case TxEnd::Finished:
      close_transmit_file(p);
      finish_transmit(p);
      break;
    case TxEnd::CancelledByReceiver:
      print_line(p);
      print_line(p, "***Cancelled by Receiver");
      close_transmit_file(p);
      terminate_transmit(p);
      break;
    case TxEnd::CancelledByTransmitter:
      print_line(p);
      print_line(p, transmitter_gave_up(p, w));
      close_transmit_file(p);
      // A receiver that read the run together with the end of a block may drop it with the
      // rest of its input once it has answered the block: the engine's cancel answers
      // whatever it says within a second with the run again.
      while_ending(p, XMODEM_TRANSMIT, [&] {
        PromptLink link(p, false);
        proto::XmodemEngine(link).cancel_peer();
      });
      terminate_transmit(p);
      break;
  }
}

TxEnd transmit_end(proto::TransferResult r) {
  switch (r) {
    case proto::TransferResult::Done:
      return TxEnd::Finished;
    case proto::TransferResult::CancelledByPeer:
      return TxEnd::CancelledByReceiver;
    default:
      return TxEnd::CancelledByTransmitter;
  }
}

void start_transmit(Program& p, XmodemWork& w) {
  print_line(p, "===TRANSMIT FILE WITH XMODEM===");
  print_line(p);
  set_xmodem_frame(p);
  w.meter_on = p.st.transfer.transmit_protocol == Protocol::OneK;
  w.meter.set_protocol("XMODEM-1K");
}

}  // namespace

std::string cancel_run() { return std::string(CANCEL_RUN_LENGTH, CAN) + std::string(CANCEL_RUN_LENGTH, BS); }

XmodemWork xmodem_receive(Program& p) {
  XmodemWork w;
  w.crc = p.st.transfer.receive_protocol == Protocol::Crc;
  w.meter_on = w.crc;
  RecordFile file;
  PromptLink link(p, false);
  RecordSink sink(file, w, p.st.transfer.receive_file_name);
  ReceiveScreen screen(p, w);
  proto::XmodemEngine engine(link, proto::XmodemRules::plain(w.crc, false), screen);
  screen.engine = &engine;
  bool started = false;
  RxEnd how = RxEnd::NotStarted;
  const auto take_figures = [&] {
    w.expected_block = engine.expected_block();
    w.error_count = engine.error_count();
    w.errors_seen = engine.errors_total();
    w.key_cancel = link.key_cancel();
    w.out_of_retries = engine.out_of_periods();
  };
  for (;;) {
    int code = 0;
    Resume r = guarded(p, [&] {
      try {
        at_site(XMODEM_RECEIVE, [&] {
          if (!started) start_receive(p, file, w);
          started = true;
          how = receive_end(engine.receive_steps(sink));
        });
      } catch (const DeviceError& e) {
        code = e.code();
        throw;
      }
    });
    take_figures();
    if (r == Resume::None) break;
    // A line error, or bytes lost to an overrun (which the recovery answers with XOFF and
    // would otherwise send to the top of the terminal loop): what was collected is
    // suspect, and the protocol repairs it. Wait for the next block start.
    if (started && (r == Resume::XmodemReceiveWait || (code == ERR_COMM_OVERFLOW && r == Resume::TerminalLoopTop))) {
      engine.resume_receive_wait();
      continue;
    }
    if (r == Resume::XmodemReceiveCancel && started) {
      how = RxEnd::CancelledByReceiver;
      break;
    }
    // The recovery chose a point outside the transfer (the top of the terminal loop, a
    // step of start-up), or the receive could not even start: it cannot go on, so it ends
    // here the way a cancel from this side does, and the chosen point follows.
    end_xmodem_receive(p, file, started ? RxEnd::CancelledByReceiver : RxEnd::NotStarted, w);
    if (r == Resume::XmodemReceiveWait || r == Resume::XmodemReceiveCancel) return w;
    pass_on(r);
  }
  end_xmodem_receive(p, file, how, w);
  return w;
}

XmodemWork xmodem_transmit(Program& p, long long file_length) {
  XmodemWork w;
  w.file_length = file_length;
  PromptLink link(p, true);
  RecordSource source(p, file_length);
  TransmitScreen screen(p, w, link);
  const bool one_k = p.st.transfer.transmit_protocol == Protocol::OneK;
  proto::XmodemEngine engine(link, proto::XmodemRules::plain(false, one_k), screen);
  screen.engine = &engine;
  bool started = false;
  TxEnd how = TxEnd::Finished;
  for (;;) {
    Resume r = guarded(p, [&] {
      at_site(XMODEM_TRANSMIT, [&] {
        if (!started) start_transmit(p, w);
        started = true;
        how = transmit_end(engine.send_steps(source));
      });
    });
    if (r == Resume::None) break;
    if (r != Resume::XmodemTransmitReply) pass_on(r);  // the terminal loop cancels what is left
    // A line error: go back to reading the receiver's answer; before any block went out,
    // the answer awaited is the first NAK. A transfer that could not even set itself up
    // gives up rather than try again at once.
    if (!engine.send_begun()) {
      how = TxEnd::CancelledByTransmitter;
      break;
    }
    engine.resume_send_reply();
  }
  w.error_count = engine.error_count();
  w.errors_seen = engine.errors_total();
  w.key_cancel = link.key_cancel();
  w.out_of_retries = engine.out_of_periods();
  w.heard_ms = link.heard_ms();
  end_xmodem_transmit(p, how, &w);
  return w;
}

void cancel_xmodem_transmit(Program& p) { end_xmodem_transmit(p, TxEnd::CancelledByTransmitter, nullptr); }

}  // namespace vox
