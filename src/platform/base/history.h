#pragma once
// The rows that scrolled off the top of the remote's area, kept for the user to look back
// at: a bounded number of lines, the oldest dropped first, each row with its own width and
// its colours.
//
// A row is kept as its glyph bytes without the trailing blanks, then its look as runs of
// cells that share one (colours, blink, underline), in 64 KiB blocks that rows fill one
// after another; a small ring holds where each line starts. A full-screen line of text in
// two or three colours costs about 100 bytes instead of 400 as cells; dropped lines give
// their block back once none of its lines is left. Nothing here touches the machine.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/screen.h"

namespace vox {

// Cells of a row beyond this are not kept.
inline constexpr int HISTORY_MAX_WIDTH = 1024;
inline constexpr int HISTORY_DEFAULT_LINES = 10000;

// What to look for: literal text (case folded over ASCII letters when asked), or a POSIX
// extended regular expression over the row's code-page-437 bytes.
class HistoryPattern {
 public:
  // An empty pattern or a regular expression that does not compile gives nothing, with the
  // reason in *error when given.
  static std::optional<HistoryPattern> literal(std::string_view text, bool ignore_case = false);
  static std::optional<HistoryPattern> regex(std::string_view expression, bool ignore_case = false,
                                             std::string* error = nullptr);
  HistoryPattern(HistoryPattern&&) noexcept;
  HistoryPattern& operator=(HistoryPattern&&) noexcept;
  ~HistoryPattern();

  // The first match in row that starts at column `from` or later (0-based), as its column
  // and length; a match never spans two rows and is never empty.
  bool find(std::string_view row, int from, int& column, int& length) const;

 private:
  HistoryPattern() = default;
  struct Compiled;
  std::string text_;  // the literal, folded to lower case when ignore_case_
  bool ignore_case_ = false;
  std::unique_ptr<Compiled> regex_;
};

struct HistoryMatch {
  std::size_t line;  // 0 is the oldest line kept
  int column;        // 0-based
  int length;
  bool wrapped;      // found only after going round past the other end
  bool operator==(const HistoryMatch&) const = default;
};

class History {
 public:
  explicit History(std::size_t capacity = 0) : capacity_(capacity) {}

  // A row as it was on the screen: up to HISTORY_MAX_WIDTH cells are kept. With no
  // capacity nothing is.
  void push(const Cell* cells, int width);
  std::size_t size() const { return count_; }
  std::size_t capacity() const { return capacity_; }
  // Lines dropped since the start (the oldest, or all of them by clear): line i now is
  // line dropped() + i of the whole session, which stays put while new lines come.
  uint64_t dropped() const { return dropped_; }
  // Keeps the newest lines that fit; 0 drops them all and frees the memory.
  void set_capacity(std::size_t lines);
  void clear();

  // Line i (0 the oldest) as pushed: its cells and its width.
  std::vector<Cell> row(std::size_t i) const;
  int width(std::size_t i) const;
  // Its glyph bytes without the trailing blanks; valid until the next change.
  std::string_view text(std::size_t i) const;

  // Bytes held for the lines: the blocks, the ring of line starts and the spare block.
  std::size_t memory_bytes() const;

  // Forward: the first match that starts at (line, column) or after it; backward: the last
  // one that starts at (line, column) or before it (a column past the end takes in the
  // whole line, a negative one none of it). With wrap, the search goes round past the end
  // (or the start) once, to the line it started from.
  std::optional<HistoryMatch> find(const HistoryPattern& pattern, std::size_t line, int column, bool forward,
                                   bool wrap = false) const;
  // Every match in line i, none overlapping, left to right: for showing them all.
  void matches(const HistoryPattern& pattern, std::size_t line, std::vector<HistoryMatch>& out) const;

  static constexpr std::size_t BLOCK_BYTES = 64 * 1024;
  // A row's record: width, glyph count, run count (two bytes each), the glyphs, 3 bytes a run.
  static constexpr std::size_t HEADER_BYTES = 6;
  static constexpr std::size_t RUN_BYTES = 3;
  static constexpr std::size_t MAX_RECORD = HEADER_BYTES + HISTORY_MAX_WIDTH * (1 + RUN_BYTES);

 private:
  struct Entry {
    uint32_t block;   // the block's number (wrapping), see block_index
    uint32_t offset;  // where the record starts in it
  };
  struct Block {
    std::unique_ptr<uint8_t[]> bytes;
    std::size_t used = 0;
    uint32_t number = 0;
  };
  const uint8_t* record(std::size_t i) const;
  std::size_t slot(std::size_t i) const {  // head_ + i round the ring, without a division
    const std::size_t k = head_ + i;
    return k >= ring_.size() ? k - ring_.size() : k;
  }
  const Entry& entry(std::size_t i) const { return ring_[slot(i)]; }
  void drop_oldest();
  void grow_ring();
  std::unique_ptr<uint8_t[]> new_block_bytes();

  std::size_t capacity_;
  std::vector<Entry> ring_;  // grows to capacity_ as lines come
  std::size_t head_ = 0, count_ = 0;
  uint64_t dropped_ = 0;
  std::vector<Block> blocks_;  // oldest first; few (a block holds hundreds of lines)
  uint32_t next_block_ = 0;
  std::unique_ptr<uint8_t[]> spare_;  // a freed block kept for the next, so a full history
                                      // does not go back to the allocator for every block
};

}  // namespace vox
