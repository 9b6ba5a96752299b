// Runs one of the protocol engines on a tty, for the system tests against other programs'
// implementations on the far end of a pty pair:
//
//   transfer_peer LINE xr DIR NAME         XMODEM-CRC receive into DIR/NAME
//   transfer_peer LINE xs DIR NAME [1k]    XMODEM send of DIR/NAME (1K blocks with "1k")
//   transfer_peer LINE yr DIR              YMODEM batch receive into DIR
//   transfer_peer LINE ys DIR NAME...      YMODEM batch send
//
// CANCEL_AFTER=N in the environment cancels from this side once N bytes are through.
// TRACE=FILE writes every read and write of the line to FILE, with the time, to see
// afterwards which answer went with which block.
// Prints the result (and any "saved as" notes, the wall-clock moment of a cancel in ms)
// and exits 0 for Done, 1 otherwise.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/poll_waiter.h"
#include "platform/files/dos_files.h"
#include "platform/serial/serial_line.h"
#include "platform/serial/tty_backend.h"
#include "transfer/protocols/dos_file_store.h"
#include "transfer/protocols/xmodem_engine.h"
#include "transfer/protocols/ymodem.h"

namespace {

using namespace vox;
using namespace vox::proto;

class NoKeys final : public Waitable {
 public:
  void add_wait(WaitSet&) override {}
};

class TtyLink final : public TransferLink {
 public:
  TtyLink(SerialLine& line, Clock& clock, Waiter& waiter, int64_t cancel_after, std::FILE* trace)
      : line_(line), clock_(clock), waiter_(waiter), cancel_after_(cancel_after), trace_(trace) {}
  void send(std::string_view bytes) override {
    log('>', bytes);
    line_.write(bytes);
  }
  std::string receive(int64_t deadline_ms, std::size_t max) override {
    for (;;) {
      if (const std::size_t n = line_.bytes_waiting()) {
        std::string got = line_.read(std::min(n, max));
        log('<', got);
        return got;
      }
      if (clock_.now_ms() >= deadline_ms) return {};
      waiter_.wait(false, true, deadline_ms);
    }
  }
  void flush_input() override {
    while (const std::size_t n = line_.bytes_waiting()) line_.read(n);
  }
  int64_t now_ms() override { return clock_.now_ms(); }
  bool cancel_requested() override {
    const bool now = cancel_after_ >= 0 && bytes_ >= cancel_after_;
    if (now && !cancel_at_) {
      cancel_at_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    }
    return now;
  }
  // Wall-clock milliseconds at which the cancel was first seen, 0 before.
  int64_t cancel_at() const { return cancel_at_; }
  void progress(const TransferProgress& p) override {
    bytes_ = std::max(bytes_, p.bytes);
    // Each new event, for the log of a failed system test.
    if (p.note != last_note_ || p.errors != last_errors_) {
      std::fprintf(stderr, "%lld ms: %s bytes %lld errors %d: %s\n", static_cast<long long>(clock_.now_ms()),
                   p.file_name.c_str(), static_cast<long long>(p.bytes), p.errors, p.note.c_str());
      last_note_ = p.note;
      last_errors_ = p.errors;
    }
  }

 private:
  SerialLine& line_;
  Clock& clock_;
  Waiter& waiter_;
  int64_t cancel_after_;
  int64_t bytes_ = 0;
  int64_t cancel_at_ = 0;
  std::string last_note_;
  int last_errors_ = 0;
  std::FILE* trace_;

  // One line per read or write: the time, the direction, the length, and the bytes in hex
  // (the middle of a long run left out).
  void log(char way, std::string_view bytes) {
    if (!trace_ || bytes.empty()) return;
    std::fprintf(trace_, "%lld %c %zu:", static_cast<long long>(clock_.now_ms()), way, bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes.size() > 24 && i == 8) {
        std::fputs(" ..", trace_);
        i = bytes.size() - 8;
      }
      std::fprintf(trace_, " %02x", static_cast<unsigned char>(bytes[i]));
    }
    std::fputc('\n', trace_);
    std::fflush(trace_);
  }
};

const char* result_name(TransferResult r) {
  switch (r) {
    case TransferResult::Done: return "done";
    case TransferResult::CancelledByUs: return "cancelled by us";
    case TransferResult::CancelledByPeer: return "cancelled by peer";
    case TransferResult::TooManyErrors: return "too many errors";
    case TransferResult::TimedOut: return "timed out";
    case TransferResult::LineFailed: return "line failed";
    case TransferResult::FileFailed: return "file failed";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: transfer_peer LINE xr|xs|yr|ys DIR [NAME...] [1k]\n");
    return 2;
  }
  const std::string path = argv[1], mode = argv[2], dir = argv[3];
  std::vector<std::string> names(argv + 4, argv + argc);
  bool one_k = false;
  if (!names.empty() && names.back() == "1k") {
    one_k = true;
    names.pop_back();
  }
  const char* cancel = std::getenv("CANCEL_AFTER");
  const char* trace_path = std::getenv("TRACE");
  std::FILE* trace = trace_path ? std::fopen(trace_path, "w") : nullptr;

  try {
    SystemClock clock;
    NoKeys keys;
    SerialLine line([&](int) -> std::unique_ptr<LineBackend> { return std::make_unique<TtyBackend>(path); });
    PollWaiter waiter(clock, keys, line, [] { return std::optional<int64_t>{}; });
    line.open("COM1:19200,N,8,1");  // a pty carries bytes at its own pace whatever the speed
    TtyLink link(line, clock, waiter, cancel ? std::atoll(cancel) : -1, trace);
    DosFiles files(DriveMap{{'C', dir}}, 'C');
    DosFileStore store(files, "C:");
    XmodemOptions options;
    options.one_k = one_k;

    TransferResult r;
    std::optional<DeviceError> failure;
    if (mode == "xr" && names.size() == 1) {
      auto sink = store.open_received(names[0], std::nullopt, 0, false);
      if (!sink) throw DeviceError(ERR_FILE_EXISTS, "no free name");
      XmodemEngine e(link, options);
      r = e.receive(*sink);
      failure = e.failure();
    } else if (mode == "xs" && names.size() == 1) {
      store.add_to_send(names[0]);
      auto src = store.next_to_send();
      XmodemEngine e(link, options);
      r = e.send(*src);
      failure = e.failure();
    } else if (mode == "yr" && names.empty()) {
      YmodemBatch y(link, options);
      r = y.receive(store);
      failure = y.failure();
    } else if (mode == "ys" && !names.empty()) {
      for (const std::string& n : names) store.add_to_send(n);
      YmodemBatch y(link, options);
      r = y.send(store);
      failure = y.failure();
    } else {
      std::fprintf(stderr, "transfer_peer: bad arguments\n");
      return 2;
    }
    for (const std::string& note : store.notes()) std::printf("%s\n", note.c_str());
    std::printf("%s\n", result_name(r));
    if (failure) std::printf("failure %d: %s\n", failure->code(), failure->what());
    if (link.cancel_at()) std::printf("cancel at %lld\n", static_cast<long long>(link.cancel_at()));
    std::fflush(stdout);
    // A pty may lose what we wrote last (an ACK, a cancel) when it is closed before the
    // other end has read it; in the program the line stays open after a transfer, so only
    // this driver lingers, until the other end hangs up or a moment has passed.
    try {
      const int64_t until = clock.now_ms() + 1500;
      while (clock.now_ms() < until) link.receive(until, 4096);
    } catch (const DeviceError&) {
    }
    line.close();
    return r == TransferResult::Done ? 0 : 1;
  } catch (const DeviceError& e) {
    std::fprintf(stderr, "transfer_peer: error %d: %s\n", e.code(), e.what());
    return 3;
  }
}
