#pragma once
// What the fuzz targets of the senders share: a receiver played from the input, one step
// at a time on a virtual clock, that watches everything the sender writes and bounds how
// long it may go on; files to send that check every read of them; and a meter of the heap
// the engine holds. Include it in exactly one file of a target: it replaces the global
// operator new and delete.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/protocols/transfer_link.h"

namespace vox::fuzz {

// --- The heap the engine holds ---
//
// Blocks allocated while armed (and not inside the harness's own bookkeeping) are counted
// until they are freed; the peak is what the engine held at most. A small header in front
// of each block says whether it was counted.
struct AllocMeter {
  static inline thread_local bool armed = false;
  static inline thread_local int harness = 0;
  static inline std::size_t live = 0, peak = 0;

  static void start() {
    live = peak = 0;
    armed = true;
  }
  static std::size_t stop() {
    armed = false;
    return peak;
  }
  // The harness's own allocations while it is in scope are not the engine's.
  struct Harness {
    Harness() { ++harness; }
    ~Harness() { --harness; }
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;
  };

  static constexpr std::size_t HEAD = 16;  // keeps the default new alignment
  static void* take(std::size_t n) {
    void* raw = std::malloc(n + HEAD);
    if (!raw) return nullptr;
    auto* h = static_cast<std::size_t*>(raw);
    const bool counted = armed && harness == 0;
    h[0] = counted ? n : 0;
    if (counted) {
      live += n;
      peak = std::max(peak, live);
    }
    return static_cast<char*>(raw) + HEAD;
  }
  static void give(void* p) {
    if (!p) return;
    void* raw = static_cast<char*>(p) - HEAD;
    const std::size_t n = static_cast<std::size_t*>(raw)[0];
    live -= std::min(live, n);
    std::free(raw);
  }
};

}  // namespace vox::fuzz

void* operator new(std::size_t n) {
  if (void* p = vox::fuzz::AllocMeter::take(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return vox::fuzz::AllocMeter::take(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return vox::fuzz::AllocMeter::take(n); }
void operator delete(void* p) noexcept { vox::fuzz::AllocMeter::give(p); }
void operator delete[](void* p) noexcept { vox::fuzz::AllocMeter::give(p); }
void operator delete(void* p, std::size_t) noexcept { vox::fuzz::AllocMeter::give(p); }
void operator delete[](void* p, std::size_t) noexcept { vox::fuzz::AllocMeter::give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { vox::fuzz::AllocMeter::give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { vox::fuzz::AllocMeter::give(p); }

namespace vox::fuzz {

// With VOX_FUZZ_TRACE set, a line about each run on stderr (for making seeds).
template <typename... A>
void trace(const char* format, A... args) {
  static const bool on = std::getenv("VOX_FUZZ_TRACE") != nullptr;
  if (on) std::fprintf(stderr, format, args...);
}

// With VOX_FUZZ_STRICT set, the checks of faults known and still open are made too (see
// tests/fuzz/regressions/README.md); without, they are left out so that the fuzzer gets past
// them to what is not known yet.
inline bool strict() {
  static const bool on = std::getenv("VOX_FUZZ_STRICT") != nullptr;
  return on;
}

// What the target knows about the moment (the file, the offset, the last bytes written),
// printed with a failed check.
inline std::function<std::string()> fail_context;

// A check failed: says which, and where, then aborts for the fuzzer to keep the input.
[[noreturn]] inline void fail(const char* why, int line = __builtin_LINE()) {
  std::fprintf(stderr, "sender check failed (line %d): %s\n", line, why);
  if (fail_context) std::fprintf(stderr, "%s\n", fail_context().c_str());
  std::abort();
}

// Reads the input a byte at a time; 0 past its end.
class Bytes {
 public:
  explicit Bytes(std::string_view in) : in_(in) {}
  bool more() const { return at_ < in_.size(); }
  uint8_t next() { return at_ < in_.size() ? static_cast<uint8_t>(in_[at_++]) : 0; }
  std::string take(std::size_t n) {
    std::string s(in_.substr(std::min(at_, in_.size()), n));
    at_ += n;
    return s;
  }

 private:
  std::string_view in_;
  std::size_t at_ = 0;
};

// A file's bytes: every value, with the ones that framing and escaping care about (ZPAD,
// ZDLE, XON, XOFF, CR after '@', the control characters that follow a ZPAD in a header, SUB,
// EOT, CAN) far more often than chance would put them there.
inline std::string file_bytes(std::size_t n, uint32_t seed) {
  static constexpr uint8_t SPECIAL[] = {'*', 0x18, 0x01, 0x02, 0x03, 0x11, 0x13, 0x91, 0x93, 0x0d,
                                        0x8d, '@',  0x10, 0x7f, 0xff, 0x1a, 0x04, 0x98, 0xaa, 0x81};
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 7;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    const uint32_t r = x >> 8;
    s[i] = static_cast<char>((r & 3) == 0 ? SPECIAL[(r >> 2) % sizeof SPECIAL] : (r >> 4));
  }
  return s;
}

// A file to send that checks every read: from inside the file, of a bounded size.
class CheckedSource final : public proto::SourceFile {
 public:
  CheckedSource(std::string name, std::string_view data, int64_t mtime)
      : name_(std::move(name)), data_(data), mtime_(mtime) {}
  const std::string& name() const override { return name_; }
  int64_t size() const override { return static_cast<int64_t>(data_.size()); }
  int64_t mtime() const override { return mtime_; }
  std::string read(int64_t offset, std::size_t n) override {
    if (offset < 0 || offset > size()) fail("outside the file");
    if (n > MAX_READ) fail("a read that grows without bound");
    return std::string(data_.substr(static_cast<std::size_t>(offset), n));
  }
  static constexpr std::size_t MAX_READ = 1 << 20;

 private:
  std::string name_;
  std::string_view data_;
  int64_t mtime_;
};

struct SendFile {
  std::string name;
  std::string data;
};

// Hands out the files in order; counts what it handed out.
class SendStore final : public proto::FileStore {
 public:
  explicit SendStore(const std::vector<SendFile>& files) : files_(files) {}
  std::unique_ptr<proto::SourceFile> next_to_send() override {
    if (handed_ >= files_.size()) {
      exhausted_ = true;
      return nullptr;
    }
    const SendFile& f = files_[handed_++];
    return std::make_unique<CheckedSource>(f.name, f.data, 1700000000);
  }
  std::unique_ptr<proto::SinkFile> open_received(const std::string&, std::optional<int64_t>, int64_t,
                                                 bool) override {
    fail("a sender never receives");
  }
  // The file handed out last (-1 before the first).
  int current() const { return static_cast<int>(handed_) - 1; }
  std::size_t handed() const { return handed_; }
  bool exhausted() const { return exhausted_; }

 private:
  const std::vector<SendFile>& files_;
  std::size_t handed_ = 0;
  bool exhausted_ = false;
};

// The receiver's side of the line. Each step of the script is said once the pause before
// it has passed since the step before was said, and only when the sender reads: one step a
// read (with the steps joined to it), so that what a step answers is what the sender wrote
// before that read. A step's bytes are made as it is said (render), from what the sender
// has written so far. Time moves only while the sender waits.
//
// Checked on every call: the sender ends within after_last_ms of the last byte it was
// given; it never asks for input again and again without letting time pass; it never
// writes more than burst_limit bytes without reading something or waiting; the calls it
// makes are bounded in all.
class ReceiverLink final : public proto::TransferLink {
 public:
  struct Step {
    int64_t pause_ms = 0;
    std::string bytes;  // what render works from
    int kind = 0;
    bool user_cancel = false;  // the user presses cancel at this moment (no bytes)
    bool joined = false;       // said at once with the step before (no pause of its own)
  };

  std::function<std::string(const Step&)> render = [](const Step& s) { return s.bytes; };
  std::function<void(std::string_view)> on_sent = [](std::string_view) {};
  std::function<void(std::string_view)> on_heard = [](std::string_view) {};
  std::function<void(const proto::TransferProgress&)> on_progress = [](const proto::TransferProgress&) {};

  ReceiverLink(std::deque<Step> script, int64_t after_last_ms, std::size_t burst_limit)
      : script_(std::move(script)), after_last_ms_(after_last_ms), burst_limit_(burst_limit) {
    due_ = START + (script_.empty() ? 0 : script_.front().pause_ms);
  }

  void send(std::string_view bytes) override {
    AllocMeter::Harness h;
    step();
    burst_ += bytes.size();
    if (burst_ > burst_limit_) fail("writes on without listening");
    sent_ += bytes.size();
    on_sent(bytes);
  }

  std::string receive(int64_t deadline_ms, std::size_t max) override {
    std::string out;
    {
      AllocMeter::Harness h;
      step();
      if (pending_.empty()) release(deadline_ms);
      if (pending_.empty()) {
        if (deadline_ms > now_) {
          now_ = deadline_ms;
          idle_ = 0;
          burst_ = 0;
        } else if (++idle_ > MAX_IDLE) {
          fail("asks again and again without letting time pass");
        }
        if (now_ - last_byte_at_ > after_last_ms_) fail("does not give up");
        return {};
      }
    }
    const std::size_t n = std::min(max, pending_.size());
    out.assign(pending_, 0, n);  // the engine's to keep
    {
      AllocMeter::Harness h;
      pending_.erase(0, n);
      idle_ = 0;
      burst_ = 0;
      on_heard(out);
    }
    return out;
  }

  void flush_input() override {
    AllocMeter::Harness h;
    pending_.clear();
    while (!script_.empty() && due_ <= now_) pop();
  }
  int64_t now_ms() override { return now_; }
  bool cancel_requested() override { return cancelled_; }
  void progress(const proto::TransferProgress& p) override {
    AllocMeter::Harness h;
    on_progress(p);
  }

  int64_t now() const { return now_; }
  int64_t quiet_for() const { return now_ - last_byte_at_; }
  std::size_t sent_bytes() const { return sent_; }

  static constexpr int64_t START = 1000000;

 private:
  static constexpr long MAX_CALLS = 200000;
  static constexpr int MAX_IDLE = 1000;

  void step() {
    if (++calls_ > MAX_CALLS) fail("an engine that never ends");
  }
  void pop() {
    script_.pop_front();
    if (!script_.empty() && !script_.front().joined) due_ += script_.front().pause_ms;
  }
  // Says the next step if its time has come by deadline.
  void release(int64_t deadline_ms) {
    while (!script_.empty() && due_ <= deadline_ms) {
      now_ = std::max(now_, due_);
      const Step s = script_.front();
      pop();
      if (s.user_cancel) {
        cancelled_ = true;
        continue;
      }
      pending_ = render(s);
      while (!script_.empty() && script_.front().joined) {
        const Step with = script_.front();
        pop();
        if (!with.user_cancel) pending_ += render(with);
      }
      if (!pending_.empty()) {
        last_byte_at_ = now_;
        return;
      }
    }
  }

  std::deque<Step> script_;
  int64_t after_last_ms_;
  std::size_t burst_limit_;
  std::string pending_;
  int64_t now_ = START, due_ = START, last_byte_at_ = START;
  long calls_ = 0;
  int idle_ = 0;
  std::size_t burst_ = 0, sent_ = 0;
  bool cancelled_ = false;
};

}  // namespace vox::fuzz
