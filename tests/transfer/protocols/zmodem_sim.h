#pragma once
// Two transfer engines on the two ends of a simulated line, each in its own thread but only
// one running at a time, on one virtual clock: the line has a speed, a latency, a bounded
// buffer (a writer waits when it is full, as on a pty) and seeded faults (flipped, dropped
// and inserted bytes, 2 s stalls). Time moves only when both ends wait, so a run is exactly
// repeatable and a 100 s timeout costs nothing. A run in which neither end can ever move
// again is reported as stuck instead of hanging the test.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sim/virtual_clock.h"
#include "transfer/protocols/transfer_link.h"

namespace vox::proto::sim {

// rate is the chance of a flipped, dropped or inserted byte (a third each) per byte sent,
// and the chance of a stall per write: a stall holds the line for stall_ms.
struct Faults {
  double rate = 0;
  uint32_t seed = 1;
  int64_t stall_ms = 2000;
};

struct SimStuck : std::runtime_error {
  SimStuck() : std::runtime_error("simulated line: neither end can move") {}
};

class SimDuplex {
 public:
  struct Stats {
    int64_t bytes = 0, faults = 0;
  };

  explicit SimDuplex(Faults a_to_b = {}, Faults b_to_a = {}, double bytes_per_ms = 1000, std::size_t capacity = 16384,
                     int64_t latency_ms = 1)
      : rate_(bytes_per_ms), cap_(capacity), latency_(latency_ms) {
    pipes_[0].f = a_to_b;
    pipes_[1].f = b_to_a;
    pipes_[0].rng.seed(a_to_b.seed);
    pipes_[1].rng.seed(b_to_a.seed * 7919u + 1);
    links_[0].d = links_[1].d = this;
    links_[0].me = 0;
    links_[1].me = 1;
  }

  // Called by each end's cancel_requested().
  std::function<bool(int end, int64_t now)> cancel;
  // Called with each end's progress reports.
  std::function<void(int end, const TransferProgress&)> on_progress;
  int64_t limit_ms = 48LL * 3600 * 1000;  // virtual time after which the run counts as stuck

  // Runs both ends to completion; false when the run got stuck.
  bool run(std::function<void(TransferLink&)> a, std::function<void(TransferLink&)> b) {
    start_ = clock_.now_ms();
    active_ = 0;
    std::thread ta([&] { body(0, a); });
    std::thread tb([&] { body(1, b); });
    ta.join();
    tb.join();
    return !stuck_;
  }
  int64_t now() { return clock_.now_ms(); }
  int64_t elapsed() { return clock_.now_ms() - start_; }
  const Stats& stats(int dir) const { return pipes_[dir].st; }
  bool record = false;  // keep what each end sent, for a test that looks at the bytes
  const std::string& sent_log(int dir) const { return pipes_[dir].log; }
  const std::string& delivered_log(int dir) const { return pipes_[dir].delivered; }
  const std::vector<int64_t>& delivered_at(int dir) const { return pipes_[dir].delivered_at; }

 private:
  enum class W { Run, Data, Space, Done };
  struct Pipe {
    std::deque<std::pair<int64_t, char>> q;
    double free_at = 0;
    Faults f;
    std::mt19937 rng;
    Stats st;
    std::string log, delivered;
    std::vector<int64_t> delivered_at;
  };
  struct Link final : TransferLink {
    SimDuplex* d = nullptr;
    int me = 0;
    void send(std::string_view bytes) override { d->send(me, bytes); }
    std::string receive(int64_t deadline_ms, std::size_t max) override { return d->receive(me, deadline_ms, max); }
    void flush_input() override { d->flush(me); }
    int64_t now_ms() override { return d->clock_.now_ms(); }
    bool cancel_requested() override { return d->cancel && d->cancel(me, d->clock_.now_ms()); }
    void progress(const TransferProgress& p) override {
      if (d->on_progress) d->on_progress(me, p);
    }
  };

  void body(int me, std::function<void(TransferLink&)>& f) {
    {
      std::unique_lock lk(m_);
      cv_.wait(lk, [&] { return active_ == me || stuck_; });
    }
    try {
      if (!stuck_) f(links_[me]);
    } catch (const SimStuck&) {
    }
    std::unique_lock lk(m_);
    w_[me] = W::Done;
    hand_on(me);
  }

  bool runnable(int j) {
    int64_t now = clock_.now_ms();
    switch (w_[j]) {
      case W::Run: return true;
      case W::Done: return false;
      case W::Space: return pipes_[j].q.size() < cap_ || w_[1 - j] == W::Done;
      case W::Data: {
        auto& p = pipes_[1 - j];
        return (!p.q.empty() && p.q.front().first <= now) || now >= deadline_[j];
      }
    }
    return false;
  }

  // The caller stopped running: the next one to run, moving time on if nobody can.
  void hand_on(int me) {
    for (;;) {
      for (int j : {1 - me, me}) {
        if (runnable(j)) {
          active_ = j;
          cv_.notify_all();
          return;
        }
      }
      if (w_[0] == W::Done && w_[1] == W::Done) return;
      int64_t t = INT64_MAX;
      for (int j : {0, 1}) {
        if (w_[j] != W::Data) continue;
        t = std::min(t, deadline_[j]);
        if (!pipes_[1 - j].q.empty()) t = std::min(t, pipes_[1 - j].q.front().first);
      }
      if (t == INT64_MAX || t - start_ > limit_ms) {
        stuck_ = true;
        active_ = -1;
        cv_.notify_all();
        return;
      }
      clock_.set(t);
    }
  }

  void block(std::unique_lock<std::mutex>& lk, int me, W w, int64_t deadline) {
    w_[me] = w;
    deadline_[me] = deadline;
    hand_on(me);
    cv_.wait(lk, [&] { return active_ == me || stuck_; });
    w_[me] = W::Run;
    if (stuck_) throw SimStuck();
  }

  void put(Pipe& p, char c) {
    double now = static_cast<double>(clock_.now_ms());
    p.free_at = std::max(p.free_at, now) + 1.0 / rate_;
    p.q.emplace_back(static_cast<int64_t>(p.free_at + 0.999) + latency_, c);
  }

  void send(int me, std::string_view bytes) {
    std::unique_lock lk(m_);
    Pipe& p = pipes_[me];
    std::uniform_real_distribution<double> u(0, 1);
    if (p.f.rate > 0 && !bytes.empty() && u(p.rng) < p.f.rate) {
      ++p.st.faults;
      p.free_at = std::max(p.free_at, static_cast<double>(clock_.now_ms())) + static_cast<double>(p.f.stall_ms);
    }
    for (char c : bytes) {
      while (p.q.size() >= cap_ && w_[1 - me] != W::Done) block(lk, me, W::Space, INT64_MAX);
      if (w_[1 - me] == W::Done) continue;  // nobody reads any more
      ++p.st.bytes;
      if (record) p.log += c;
      if (p.f.rate > 0 && u(p.rng) < p.f.rate) {
        ++p.st.faults;
        switch (p.rng() % 3) {
          case 0: c = static_cast<char>(c ^ (1 << (p.rng() % 8))); break;
          case 1: continue;
          case 2: put(p, static_cast<char>(p.rng())); break;
        }
      }
      put(p, c);
    }
  }

  std::string receive(int me, int64_t deadline, std::size_t max) {
    std::unique_lock lk(m_);
    Pipe& p = pipes_[1 - me];
    for (;;) {
      int64_t now = clock_.now_ms();
      if (!p.q.empty() && p.q.front().first <= now) {
        std::string out;
        while (out.size() < max && !p.q.empty() && p.q.front().first <= now) {
          out += p.q.front().second;
          p.q.pop_front();
        }
        if (record) {
          p.delivered += out;
          p.delivered_at.insert(p.delivered_at.end(), out.size(), now);
        }
        return out;
      }
      if (now >= deadline) return {};
      block(lk, me, W::Data, deadline);
    }
  }

  void flush(int me) {
    std::unique_lock lk(m_);
    Pipe& p = pipes_[1 - me];
    int64_t now = clock_.now_ms();
    while (!p.q.empty() && p.q.front().first <= now) p.q.pop_front();
  }

  double rate_;
  std::size_t cap_;
  int64_t latency_;
  VirtualClock clock_;
  std::mutex m_;
  std::condition_variable cv_;
  int active_ = -1;
  bool stuck_ = false;
  int64_t start_ = 0;
  W w_[2] = {W::Run, W::Run};
  int64_t deadline_[2] = {0, 0};
  Pipe pipes_[2];
  Link links_[2];
};

}  // namespace vox::proto::sim
