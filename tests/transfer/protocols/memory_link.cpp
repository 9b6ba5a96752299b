/*
 * Carries bytes between two engine threads, applies the configured faults, and decides who runs
 * and when the clock moves. send stamps each byte with an arrival time and queues it in the other
 * end's inbox; receive takes what is due or hands over the turn through pass_baton. These steps
 * hold one mutex, and a waiting thread sleeps until running_ names it or over_ is set.
 */
#include "transfer/protocols/memory_link.h"

#include <algorithm>

namespace vox::test {

void MemoryLinkPair::send(int from, std::string_view bytes) {
  std::lock_guard lk(m_);
  if (over_) throw Overrun{};
  End& s = ends_[from];
  End& r = ends_[1 - from];
  s.sent.append(bytes);
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  const Faults& f = s.faults;
  for (char c : bytes) {
    if (f.stall > 0 && chance(s.rng) < f.stall) s.stalled_until = std::max(s.stalled_until, now_ + f.stall_ms);
    int64_t at = std::max(now_, s.line_free_at);
    if (f.bytes_per_ms > 0) {
      // Carries the fraction of a millisecond along: at 11.5 bytes per ms a byte adds about 0.087,
      // so the twelfth is the first to move line_free_at.
      s.line_busy += 1.0 / f.bytes_per_ms;
      const auto whole = static_cast<int64_t>(s.line_busy);
      s.line_busy -= static_cast<double>(whole);
      s.line_free_at = at + whole;
    }
    // Arrival times never decrease along the inbox, which lets the readers look at its front
    // alone.
    at = std::max(at + f.latency_ms, s.stalled_until);
    if (f.drop > 0 && chance(s.rng) < f.drop) continue;
    if (f.flip > 0 && chance(s.rng) < f.flip) c = static_cast<char>(c ^ (1 << (s.rng() % 8)));
    r.inbox.emplace_back(at, c);
    if (f.insert > 0 && chance(s.rng) < f.insert) r.inbox.emplace_back(at, static_cast<char>(s.rng() & 0xFF));
  }
}

std::string MemoryLinkPair::receive(int end, int64_t deadline, std::size_t max) {
  std::unique_lock lk(m_);
  End& e = ends_[end];
  for (;;) {
    if (over_) throw Overrun{};
    std::string out;
    while (!e.inbox.empty() && e.inbox.front().first <= now_ && out.size() < max) {
      out.push_back(e.inbox.front().second);
      e.inbox.pop_front();
    }
    if (!out.empty() || now_ >= deadline) return out;
    // Must be set before pass_baton, which reads both to pick the next end and the next moment.
    e.waiting = true;
    e.deadline = deadline;
    pass_baton(end);
    cv_.wait(lk, [&] { return running_ == end || over_; });
    e.waiting = false;
  }
}

void MemoryLinkPair::flush(int end) {
  std::lock_guard lk(m_);
  End& e = ends_[end];
  while (!e.inbox.empty() && e.inbox.front().first <= now_) e.inbox.pop_front();
}

bool MemoryLinkPair::ready(int end) const {
  const End& e = ends_[end];
  if (e.done || !e.waiting) return false;
  return now_ >= e.deadline || (!e.inbox.empty() && e.inbox.front().first <= now_);
}

void MemoryLinkPair::pass_baton(int from) {
  const int other = 1 - from;
  for (;;) {
    if (ready(other)) {
      running_ = other;
      break;
    }
    if (ready(from)) {
      running_ = from;
      break;
    }
    // Nobody can go on now: the clock moves to the next thing that can happen.
    int64_t next = INT64_MAX;
    for (const End& e : ends_) {
      if (e.done || !e.waiting) continue;
      next = std::min(next, e.deadline);
      if (!e.inbox.empty()) next = std::min(next, e.inbox.front().first);
    }
    if (next == INT64_MAX) return;  // both have ended
    now_ = std::max(now_, next);
    if (now_ > limit_) {
      over_ = true;
      break;
    }
  }
  cv_.notify_all();
}

void MemoryLinkPair::finish(int end) {
  std::lock_guard lk(m_);
  ends_[end].done = true;
  ends_[end].finished_at = now_;
  pass_baton(end);
  cv_.notify_all();
}

bool MemoryLinkPair::run(const std::function<void(proto::TransferLink&)>& body_a,
                         const std::function<void(proto::TransferLink&)>& body_b, int64_t limit_ms) {
  limit_ = START + limit_ms;
  // Set before the thread starts, so end 0 can hand over the turn even if that thread has not yet
  // reached its wait.
  ends_[1].waiting = true;
  ends_[1].deadline = START;  // ready as soon as end 0 first waits
  running_ = 0;
  std::thread tb([&] {
    {
      std::unique_lock lk(m_);
      cv_.wait(lk, [&] { return running_ == 1 || over_; });
      ends_[1].waiting = false;
    }
    try {
      body_b(b());
    } catch (const Overrun&) {
    }
    finish(1);
  });
  try {
    body_a(a());
  } catch (const Overrun&) {
  }
  // Has to come before the join: end 1 may be waiting for a turn that only this call can give it.
  finish(0);
  tb.join();
  return !over_;
}

}  // namespace vox::test
