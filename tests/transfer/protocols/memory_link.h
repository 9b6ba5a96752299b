#pragma once
// Two protocol engines talking to each other in memory on virtual time. Each end runs in
// its own thread, but only one runs at a time: an end runs until it waits for input that
// is not there, then the other runs; when both wait, the clock jumps to the earliest
// moment something can happen (a byte arriving, a deadline). So a run is the same on every
// machine, a 100-second timeout costs nothing, and a transfer that can never end shows up
// as virtual time running past a limit instead of a test that hangs.
//
// Faults are applied to the bytes as they are sent, from a seeded generator per direction:
// flipped bits, dropped bytes, inserted bytes, and stalls (nothing gets through for a while).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "transfer/protocols/transfer_link.h"

namespace vox::test {

struct Faults {
  double flip = 0, drop = 0, insert = 0, stall = 0;  // chance per byte
  int64_t stall_ms = 2000;
  int64_t latency_ms = 1;
  // Bytes per millisecond the line carries (0: no limit); 11.5 is 115200 bit/s.
  double bytes_per_ms = 0;
};

class MemoryLinkPair {
 public:
  MemoryLinkPair(uint32_t seed = 1, Faults a_to_b = {}, Faults b_to_a = {}) {
    ends_[0].faults = a_to_b;
    ends_[1].faults = b_to_a;
    ends_[0].rng.seed(seed * 2 + 1);
    ends_[1].rng.seed(seed * 2 + 2);
  }

  // The link of end 0 ("a") or 1 ("b").
  proto::TransferLink& a() { return ends_[0].link; }
  proto::TransferLink& b() { return ends_[1].link; }

  // Runs both bodies to their end; each gets its own link. False when virtual time ran past
  // limit_ms (the bodies are then stopped by their links throwing).
  bool run(const std::function<void(proto::TransferLink&)>& body_a,
           const std::function<void(proto::TransferLink&)>& body_b, int64_t limit_ms = 3600 * 1000);

  // The user of end i asks to cancel at virtual time t (relative to the start).
  void cancel_at(int end, int64_t t) { ends_[end].cancel_at = START + t; }
  int64_t now() const { return now_; }
  int64_t elapsed() const { return now_ - START; }
  // Virtual time at which end i's body returned (relative to the start).
  int64_t finished_at(int end) const { return ends_[end].finished_at - START; }
  // Everything end i sent, before faults.
  const std::string& sent_by(int end) const { return ends_[end].sent; }

  static constexpr int64_t START = 1000000;

 private:
  struct Overrun {};

  class Link final : public proto::TransferLink {
   public:
    Link(MemoryLinkPair& pair, int end) : pair_(pair), end_(end) {}
    void send(std::string_view bytes) override { pair_.send(end_, bytes); }
    std::string receive(int64_t deadline_ms, std::size_t max) override { return pair_.receive(end_, deadline_ms, max); }
    void flush_input() override { pair_.flush(end_); }
    int64_t now_ms() override { return pair_.now_; }
    bool cancel_requested() override { return pair_.now_ >= pair_.ends_[end_].cancel_at; }
    void progress(const proto::TransferProgress&) override {}

   private:
    MemoryLinkPair& pair_;
    int end_;
  };

  struct End {
    explicit End(MemoryLinkPair& p, int i) : link(p, i) {}
    Link link;
    Faults faults;
    std::mt19937 rng;
    std::deque<std::pair<int64_t, char>> inbox;  // (arrival time, byte)
    int64_t line_free_at = 0;                     // when the line towards the other end is idle
    double line_busy = 0;                         // fraction of a millisecond carried over
    int64_t stalled_until = 0;
    bool waiting = false;
    int64_t deadline = 0;
    bool done = false;
    int64_t finished_at = 0;
    int64_t cancel_at = INT64_MAX;
    std::string sent;
  };

  void send(int from, std::string_view bytes);
  std::string receive(int end, int64_t deadline, std::size_t max);
  void flush(int end);
  bool ready(int end) const;
  // Called with the lock held by the end that is about to wait (or has finished).
  void pass_baton(int from);
  void finish(int end);

  std::mutex m_;
  std::condition_variable cv_;
  int64_t now_ = START;
  int64_t limit_ = INT64_MAX;
  bool over_ = false;
  int running_ = 0;
  End ends_[2] = {End(*this, 0), End(*this, 1)};
};

}  // namespace vox::test
