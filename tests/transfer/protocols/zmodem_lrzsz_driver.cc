// Runs our ZMODEM engine on a real tty (one end of a pty pair) through the program's own
// serial line, waiter and clock, so it can be tried against other implementations on the
// other end. Kept out of the unit-test executable: it has a main of its own.
//
//   zmodem_lrzsz_driver send TTY FILE...          send the files
//   zmodem_lrzsz_driver receive TTY DIR           receive into DIR
// options (before TTY):
//   --resume              send: let the receiver continue a partial file
//   --cancel-after N      cancel (as the user's key would) once N bytes of a file are done
//   --timeout-ms N        silence before asking again (default 10000)
//   --tries N             requests and errors in a row before giving up (default 10 and 20)
//   --autostart           receive: show the line's text until the sender's ZRQINIT, then start
//   --quiet               no progress lines
// Prints "result NAME files N skipped N errors N" and, with --cancel-after, "cancel-at MS"
// (wall clock, ms since the epoch) when it cancelled. Exit status 0 when Done.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/errors.h"
#include "platform/base/poll_waiter.h"
#include "platform/serial/serial_line.h"
#include "platform/serial/tty_backend.h"
#include "transfer/protocols/zmodem.h"
#include "transfer/protocols/zmodem_autostart.h"
#include "transfer/protocols/zmodem_stores.h"

namespace {

using namespace vox;
using namespace vox::proto;

struct NoKeys final : Waitable {
  void add_wait(WaitSet&) override {}
};

int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class LineLink final : public TransferLink {
 public:
  LineLink(SerialLine& line, Waiter& waiter, Clock& clock) : line_(line), waiter_(waiter), clock_(clock) {}
  int64_t cancel_after = -1;
  bool quiet = false;
  bool cancelled = false;

  void send(std::string_view bytes) override { line_.write(bytes); }
  std::string receive(int64_t deadline_ms, std::size_t max) override {
    for (;;) {
      std::string got = line_.read(max);
      if (!got.empty()) return got;
      if (clock_.now_ms() >= deadline_ms) return {};
      waiter_.wait(false, true, deadline_ms);
    }
  }
  void flush_input() override {
    while (std::size_t n = line_.bytes_waiting()) line_.read(n);
  }
  int64_t now_ms() override { return clock_.now_ms(); }
  bool cancel_requested() override {
    if (cancel_after >= 0 && last_.bytes >= cancel_after && !cancelled) {
      cancelled = true;
      std::printf("cancel-at %lld\n", static_cast<long long>(wall_ms()));
      std::fflush(stdout);
    }
    return cancelled;
  }
  void progress(const TransferProgress& p) override {
    last_ = p;
    if (!quiet)
      std::fprintf(stderr, "%s %lld/%lld errors %d %s\n", p.file_name.c_str(), static_cast<long long>(p.bytes),
                   static_cast<long long>(p.total), p.errors, p.note.c_str());
  }

 private:
  SerialLine& line_;
  Waiter& waiter_;
  Clock& clock_;
  TransferProgress last_;
};

const char* result_name(TransferResult r) {
  switch (r) {
    case TransferResult::Done: return "Done";
    case TransferResult::CancelledByUs: return "CancelledByUs";
    case TransferResult::CancelledByPeer: return "CancelledByPeer";
    case TransferResult::TooManyErrors: return "TooManyErrors";
    case TransferResult::TimedOut: return "TimedOut";
    case TransferResult::LineFailed: return "LineFailed";
    case TransferResult::FileFailed: return "FileFailed";
  }
  return "?";
}

int usage() {
  std::fprintf(stderr, "usage: zmodem_lrzsz_driver send|receive [options] TTY FILE...|DIR\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string mode = argv[1];
  ZmodemOptions opt;
  int64_t cancel_after = -1;
  bool autostart = false, quiet = false;
  int i = 2;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    std::string a = argv[i];
    if (a == "--resume") opt.offer_resume = true;
    else if (a == "--autostart") autostart = true;
    else if (a == "--quiet") quiet = true;
    else if (a == "--cancel-after" && i + 1 < argc) cancel_after = std::atoll(argv[++i]);
    else if (a == "--timeout-ms" && i + 1 < argc) opt.timeout_ms = std::atoll(argv[++i]);
    else if (a == "--tries" && i + 1 < argc) opt.max_tries = opt.max_errors = std::atoi(argv[++i]);
    else return usage();
  }
  if (i + 1 >= argc) return usage();
  std::string tty = argv[i++];
  std::vector<std::filesystem::path> rest(argv + i, argv + argc);

  SystemClock clock;
  NoKeys keys;
  SerialLine line([&](int) { return std::make_unique<TtyBackend>(tty); });
  PollWaiter waiter(clock, keys, line, [] { return std::optional<int64_t>{}; });
  try {
    line.open("COM1:19200,N,8,1,CS0,DS0");
  } catch (const DeviceError& e) {
    std::fprintf(stderr, "cannot open %s: error %d %s\n", tty.c_str(), e.code(), e.detail().c_str());
    return 3;
  }
  LineLink link(line, waiter, clock);
  link.cancel_after = cancel_after;
  link.quiet = quiet;

  ZmodemStats st;
  TransferResult r;
  try {
    if (mode == "send") {
      test::DirStore store(".", rest);
      r = zmodem_send(link, store, opt, &st);
    } else if (mode == "receive") {
      test::DirStore store(rest.at(0));
      std::string already;
      if (autostart) {
        zm::AutostartScanner scan;
        for (;;) {
          std::string got = link.receive(clock.now_ms() + 60000, 4096);
          if (got.empty()) {
            std::fprintf(stderr, "no sender appeared\n");
            return 4;
          }
          auto res = scan.scan(got);
          std::fwrite(res.show.data(), 1, res.show.size(), stdout);
          if (res.found) {
            already = res.rest;
            std::printf("\nautostart\n");
            break;
          }
        }
      }
      r = zmodem_receive(link, store, opt, already, &st);
    } else {
      return usage();
    }
  } catch (const DeviceError& e) {
    std::fprintf(stderr, "line error %d %s\n", e.code(), e.detail().c_str());
    return 3;
  }
  std::printf("result %s files %d skipped %d errors %d %s\n", result_name(r), st.files_done, st.files_skipped, st.errors,
              st.message.c_str());
  line.close();
  return r == TransferResult::Done ? 0 : 1;
}
