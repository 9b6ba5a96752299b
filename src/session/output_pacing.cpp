/*
 * Meters typed bytes out to the serial line by the clock. send_typed_bytes queues them and sends
 * what is due; later passes call send_due_typed for the rest and typed_due for the time to wake.
 * The queue hangs on p.typed_output, made on first use with the delays p.run holds then.
 */
#include "session/output_pacing.h"

#include <algorithm>

#include "core/console_io.h"
#include "core/constants.h"
#include "core/failure.h"

namespace vox {

bool OutputPacer::queue(std::string_view bytes) {
  // Bytes already sent, those before head_, do not count against the limit.
  if (queued_.size() - head_ + bytes.size() > TYPED_QUEUE_LIMIT) return false;
  if (head_ > 0 && head_ == queued_.size()) {
    queued_.clear();
    head_ = 0;
  }
  queued_.append(bytes);
  return true;
}

std::string OutputPacer::take_due(int64_t now) {
  std::string out;
  // With no character delay free_at_ stays at now, so a whole line goes in one call.
  while (!empty() && now >= free_at_) {
    const char c = queued_[head_++];
    out.push_back(c);
    // With delays 5 and 100, "A\r\nB" queued at 0 can go at 0, 5, 10 and 115.
    const bool line_end = c == LF || (c == CR && (empty() || queued_[head_] != LF));
    free_at_ = now + char_ms_ + (line_end ? line_ms_ : 0);
  }
  if (empty()) {
    queued_.clear();
    head_ = 0;
  }
  return out;
}

std::optional<int64_t> OutputPacer::next_due() const {
  if (empty()) return std::nullopt;
  return free_at_;
}

namespace {

struct TypedOutput final : CommandWork {
  explicit TypedOutput(const RunOptions& run) : pacer(run.output_delay_ms, run.output_line_delay_ms) {}
  OutputPacer pacer;
};

OutputPacer& pacer(Program& p) {
  if (!p.typed_output) p.typed_output = std::make_unique<TypedOutput>(p.run);
  return static_cast<TypedOutput&>(*p.typed_output).pacer;
}

void write_typed(Program& p, const std::string& bytes) {
  if (!bytes.empty()) at_site(TERMINAL_LOOP_WRITE, [&] { p.dev.line.write(bytes); });
}

}  // namespace

bool output_paced(const RunOptions& run) { return run.output_delay_ms > 0 || run.output_line_delay_ms > 0; }

void send_typed_bytes(Program& p, const std::string& bytes) {
  if (!output_paced(p.run)) {
    write_typed(p, bytes);
    return;
  }
  if (!pacer(p).queue(bytes)) beep(p);
  send_due_typed(p);
}

void send_due_typed(Program& p) {
  if (!p.typed_output || !p.dev.line.is_open()) return;
  write_typed(p, pacer(p).take_due(p.dev.clock.now_ms()));
}

std::optional<int64_t> typed_due(Program& p) {
  // A closed line keeps its queue but gives no deadline, since an overdue one would wake the loop
  // again and again.
  if (!p.typed_output || !p.dev.line.is_open()) return std::nullopt;
  return pacer(p).next_due();
}

std::optional<int64_t> earliest(std::optional<int64_t> a, std::optional<int64_t> b) {
  // An empty optional compares less than any time, so std::min on the optionals would pick "none".
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

}  // namespace vox
