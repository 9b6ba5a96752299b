#pragma once
// Typed and pasted text sent slowly, for a board that drops input at full speed
// (--output-delay, --output-line-delay): the bytes wait in a queue and go out one by one as
// their time comes, while the loop goes on showing what arrives. File transfers never come
// this way.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/program.h"

namespace vox {

// What a paste may queue ahead of the line; past it keys are refused with a beep, as a full
// keyboard buffer does.
inline constexpr std::size_t TYPED_QUEUE_LIMIT = 64 * 1024;

// The queue and its clock, pure: times in, bytes out.
class OutputPacer {
 public:
  OutputPacer(int char_delay_ms, int line_delay_ms) : char_ms_(char_delay_ms), line_ms_(line_delay_ms) {}
  // False when the bytes do not fit (nothing of them is queued).
  bool queue(std::string_view bytes);
  // The bytes whose time has come at now, in order. After a byte the next waits the
  // character delay; after a CR or an LF the line delay as well, except between the CR and
  // the LF of one line end, whose delay comes after the LF.
  std::string take_due(int64_t now);
  // When the next byte is due; nullopt when nothing waits.
  std::optional<int64_t> next_due() const;
  bool empty() const { return queued_.size() == head_; }

 private:
  int char_ms_, line_ms_;
  std::string queued_;
  std::size_t head_ = 0;
  int64_t free_at_ = INT64_MIN;  // no byte goes before this time
};

// Whether this run paces typed text at all.
bool output_paced(const RunOptions& run);
// What is typed goes to the line: at once, or into the queue when the run paces it (then
// whatever is already due goes too).
void send_typed_bytes(Program& p, const std::string& bytes);
// Sends what has come due; call at the top of every pass.
void send_due_typed(Program& p);
// When the loop must wake to send the next typed byte, or nullopt.
std::optional<int64_t> typed_due(Program& p);
// The earlier of two deadlines, either of which may be none.
std::optional<int64_t> earliest(std::optional<int64_t> a, std::optional<int64_t> b);

}  // namespace vox
