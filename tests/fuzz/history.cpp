// Fuzz target: the history of scrolled-off rows under a stream of operations read from the
// input: rows pushed (any width, cells from the input), the capacity changed, cleared, and
// searched for literal text and regular expressions cut from the input. Checked after each
// step against a plain list of the rows: the size never passes the capacity, the newest
// rows read back exactly as pushed (cut to the widest row kept), a literal search finds
// what a plain scan of the rows finds, every match found is really there and never empty,
// and the memory held stays within what the lines kept can need.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/base/history.h"

namespace {

using namespace vox;

struct Input {
  const std::uint8_t* p;
  std::size_t n;
  std::uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  std::string bytes(std::size_t k) {
    std::string s;
    while (k-- > 0 && n > 0) s.push_back(static_cast<char>(byte()));
    return s;
  }
};

std::string trimmed_text(const std::vector<Cell>& row) {
  std::string s;
  for (const Cell& c : row) s.push_back(static_cast<char>(c.ch));
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// A plain scan: the first row at or after `line` whose text holds `needle` at or after column.
std::optional<HistoryMatch> scan(const std::deque<std::vector<Cell>>& rows, const std::string& needle,
                                 std::size_t line, int column) {
  for (std::size_t i = line; i < rows.size(); ++i) {
    const std::string t = trimmed_text(rows[i]);
    const std::size_t from = i == line ? static_cast<std::size_t>(std::max(column, 0)) : 0;
    if (from > t.size()) continue;
    const std::size_t at = t.find(needle, from);
    if (at != std::string::npos) return HistoryMatch{i, static_cast<int>(at), static_cast<int>(needle.size()), false};
  }
  return std::nullopt;
}

void check_match(const History& h, const std::optional<HistoryMatch>& m) {
  if (!m) return;
  if (m->line >= h.size() || m->length <= 0 || m->column < 0) std::abort();
  if (static_cast<std::size_t>(m->column + m->length) > h.text(m->line).size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  std::size_t capacity = in.byte() % 40;
  History h(capacity);
  std::deque<std::vector<Cell>> rows;  // what the history should hold, oldest first
  while (in.n > 0) {
    const std::uint8_t op = in.byte();
    switch (op % 8) {
      case 0:
      case 1:
      case 2: {  // a row: a width, then cells as (glyph, look) pairs repeated to the width
        const int width = (in.byte() | (in.byte() << 8)) % (HISTORY_MAX_WIDTH + 100);
        std::string pattern = in.bytes(1 + in.byte() % 16);
        if (pattern.empty()) pattern.push_back('x');  // the input ran out
        std::vector<Cell> row(static_cast<std::size_t>(width));
        for (int i = 0; i < width; ++i) {
          const auto g = static_cast<std::uint8_t>(pattern[static_cast<std::size_t>(i) % pattern.size()]);
          Cell& c = row[static_cast<std::size_t>(i)];
          c.ch = (op & 8) ? ' ' : g;  // rows of blanks too
          c.fg = g & 15;
          c.bg = (g >> 4) & 15;
          c.blink = (i / 7) % 2;
          c.underline = (op & 16) != 0;
        }
        h.push(row.data(), width);
        if (capacity > 0) {
          row.resize(std::min<std::size_t>(row.size(), HISTORY_MAX_WIDTH));
          rows.push_back(std::move(row));
          if (rows.size() > capacity) rows.pop_front();
        }
        break;
      }
      case 3:
        capacity = in.byte() % 40;
        h.set_capacity(capacity);
        while (rows.size() > capacity) rows.pop_front();
        break;
      case 4:
        if (in.byte() % 8 == 0) {
          h.clear();
          rows.clear();
        }
        break;
      case 5: {  // a literal, compared with a plain scan
        const std::string needle = in.bytes(1 + in.byte() % 4);
        const std::size_t line = in.byte() % 48;
        const int column = in.byte() % 120 - 4;
        const auto p = HistoryPattern::literal(needle);
        if (!p) break;
        const auto found = h.find(*p, line, column, true);
        if (line < rows.size() && found != scan(rows, needle, line, column)) std::abort();
        check_match(h, found);
        check_match(h, h.find(*p, line, column, false, true));
        check_match(h, h.find(*HistoryPattern::literal(needle, true), line, column, true, true));
        break;
      }
      case 6: {  // a regular expression from the input, if it compiles
        std::string expr = in.bytes(1 + in.byte() % 8);
        for (char& c : expr)
          if (c == '\0') c = '.';
        const auto p = HistoryPattern::regex(expr, op & 8);
        if (!p) break;
        const std::size_t line = in.byte() % 48;
        check_match(h, h.find(*p, line, 0, true, true));
        check_match(h, h.find(*p, line, 200, false, true));
        std::vector<HistoryMatch> all;
        h.matches(*p, line, all);
        for (std::size_t i = 0; i < all.size(); ++i) {
          check_match(h, all[i]);
          if (i > 0 && all[i].column < all[i - 1].column + all[i - 1].length) std::abort();
        }
        break;
      }
      default:
        break;
    }
    if (h.size() > h.capacity() || h.size() != rows.size()) std::abort();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (h.row(i) != rows[i] || h.width(static_cast<std::size_t>(i)) != static_cast<int>(rows[i].size())) std::abort();
      if (h.text(i) != trimmed_text(rows[i])) std::abort();
    }
    // Every block but the last two (the one written and the oldest, partly dropped) is
    // filled to within a record of its end; the ring holds at most a start per line.
    const std::size_t blocks = 3 + rows.size() * History::MAX_RECORD / (History::BLOCK_BYTES - History::MAX_RECORD);
    if (h.memory_bytes() > blocks * History::BLOCK_BYTES + h.capacity() * 8 + 2 * blocks * 32 + 64) std::abort();
  }
  return 0;
}
