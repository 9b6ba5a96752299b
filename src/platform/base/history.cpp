/*
 * Keeps rows of screen cells as compact records packed into fixed-size blocks, and searches their
 * text. A ring of entries, oldest first, gives each line's block number and offset; push() encodes
 * a row and adds an entry, and record() follows an entry back for width(), text() and row(). Block
 * numbers run on without gaps, so a block is found by its distance from the front one, which lets
 * drop_oldest() remove dead blocks without touching the entries. Searches run a HistoryPattern,
 * literal or regular expression, over the stored glyph bytes, so byte offsets are screen columns.
 */
#include "platform/base/history.h"

#include <locale.h>
#include <regex.h>
#include <string.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

namespace vox {

namespace {

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void put16(uint8_t* p, std::size_t v) {
  p[0] = static_cast<uint8_t>(v & 0xff);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xff);
}

// A run's look in one byte and two bits: fg 0-15, bg 0-15, blink, underline.
uint8_t colour_byte(const Cell& c) { return static_cast<uint8_t>((c.fg & 15) | ((c.bg & 15) << 4)); }
uint8_t flag_bits(const Cell& c) { return static_cast<uint8_t>((c.blink ? 1 : 0) | (c.underline ? 2 : 0)); }
// The four bytes of a cell after its glyph (colours, blink, underline), for comparing
// neighbours in one step.
static_assert(sizeof(Cell) == 5 && offsetof(Cell, fg) == 1, "a cell is its glyph and four bytes of look");
// Copied with memcpy because fg need not be aligned for a 32-bit read. The value depends on the
// machine's byte order, so it serves for equality only and is never stored.
uint32_t look_bits(const Cell& c) {
  uint32_t v;
  std::memcpy(&v, &c.fg, sizeof v);
  return v;
}

// Only ASCII letters fold: 'A' (65) becomes 97, while accented letters above 127 keep their case.
uint8_t fold(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

// The C locale for the regular expressions, whatever the program set for the host
// terminal: the rows are code-page-437 bytes, one a cell, never UTF-8.
locale_t c_locale() {
  // Made on the first call and kept for the life of the process. If newlocale fails this stays 0,
  // and InCLocale then leaves the current locale in force.
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

// Switches the calling thread's locale for one scope; the destructor puts the old one back on each
// way out, early returns included.
struct InCLocale {
  locale_t old;
  InCLocale() : old(c_locale() ? uselocale(c_locale()) : static_cast<locale_t>(0)) {}
  ~InCLocale() {
    if (old) uselocale(old);
  }
};

}  // namespace

// ---- patterns ----

struct HistoryPattern::Compiled {
  regex_t re;
  bool made = false;  // regcomp leaves nothing to free when it fails
  ~Compiled() {
    if (made) regfree(&re);
  }
};

// Defined here, where Compiled is a complete type, because destroying or replacing the compiled
// expression runs its destructor.
HistoryPattern::HistoryPattern(HistoryPattern&&) noexcept = default;
HistoryPattern& HistoryPattern::operator=(HistoryPattern&&) noexcept = default;
HistoryPattern::~HistoryPattern() = default;

// The text is folded once here, so find() has only the row left to fold. Empty text gives no
// pattern, which keeps every literal match at least one column long.
std::optional<HistoryPattern> HistoryPattern::literal(std::string_view text, bool ignore_case) {
  if (text.empty()) return std::nullopt;
  HistoryPattern p;
  p.text_.assign(text);
  p.ignore_case_ = ignore_case;
  if (ignore_case)
    for (char& c : p.text_) c = static_cast<char>(fold(static_cast<uint8_t>(c)));
  return p;
}

std::optional<HistoryPattern> HistoryPattern::regex(std::string_view expression, bool ignore_case,
                                                    std::string* error) {
  if (expression.empty()) {
    if (error) *error = "empty expression";
    return std::nullopt;
  }
  // regcomp reads up to a NUL: an expression with one in it would be cut short unseen.
  if (expression.find('\0') != std::string_view::npos) {
    if (error) *error = "NUL in the expression";
    return std::nullopt;
  }
  auto compiled = std::make_unique<Compiled>();
  const std::string text(expression);
  InCLocale c;
  const int rc = regcomp(&compiled->re, text.c_str(), REG_EXTENDED | (ignore_case ? REG_ICASE : 0));
  if (rc != 0) {
    if (error) {
      char buf[128];
      regerror(rc, &compiled->re, buf, sizeof buf);
      *error = buf;
    }
    return std::nullopt;
  }
  compiled->made = true;
  HistoryPattern p;
  p.ignore_case_ = ignore_case;
  p.regex_ = std::move(compiled);
  return p;
}

// Returns the first non-empty match starting at or after from, with column counted from the start
// of the row. A negative from counts as 0, and column and length are left untouched when nothing
// is found.
bool HistoryPattern::find(std::string_view row, int from, int& column, int& length) const {
  if (from < 0) from = 0;
  const auto n = static_cast<int>(row.size());
  if (from >= n) return false;
  if (regex_) {
    InCLocale c;
    for (int start = from; start < n;) {
      regmatch_t m[1];
      // The whole row as the subject, so that ^ and \< see where it really starts.
      m[0].rm_so = start;
      // REG_STARTEND takes the subject's end from here, so the row needs no NUL after it, which a
      // view into a block does not have.
      m[0].rm_eo = n;
      if (regexec(&regex_->re, row.data(), 1, m, REG_STARTEND) != 0) return false;
      if (m[0].rm_eo > m[0].rm_so) {
        column = static_cast<int>(m[0].rm_so);
        length = static_cast<int>(m[0].rm_eo - m[0].rm_so);
        return true;
      }
      // For example, x* on "aax" matches emptily at 0 and at 1, then finds the x at column 2 with
      // length 1.
      start = static_cast<int>(m[0].rm_so) + 1;  // an empty match shows nothing: look on
    }
    return false;
  }
  const auto k = static_cast<int>(text_.size());
  if (k > n - from) return false;
  const char* hay = row.data() + from;
  int len = n - from;
  char folded[HISTORY_MAX_WIDTH];
  if (ignore_case_) {
    len = std::min(len, HISTORY_MAX_WIDTH);  // a row as kept is never longer
    for (int i = 0; i < len; ++i) folded[i] = static_cast<char>(fold(static_cast<uint8_t>(hay[i])));
    hay = folded;
  }
  const void* hit = memmem(hay, static_cast<std::size_t>(len), text_.data(), text_.size());
  if (!hit) return false;
  // The hit is measured from hay, which may be the folded copy, and from is added back: a hit 3
  // bytes in with from at 10 is column 13.
  column = from + static_cast<int>(static_cast<const char*>(hit) - hay);
  length = k;
  return true;
}

// ---- the store ----

std::unique_ptr<uint8_t[]> History::new_block_bytes() {
  if (spare_) return std::move(spare_);
  return std::make_unique<uint8_t[]>(BLOCK_BYTES);
}

// Doubles the ring from at least 64 entries up to the capacity: with a capacity of 100 it goes 64,
// then 100. Entries are copied oldest first, so the head returns to 0.
void History::grow_ring() {
  const std::size_t size = std::min(capacity_, std::max<std::size_t>(64, ring_.size() * 2));
  std::vector<Entry> grown(size);
  for (std::size_t i = 0; i < count_; ++i) grown[i] = entry(i);
  ring_ = std::move(grown);
  head_ = 0;
}

void History::drop_oldest() {
  if (count_ == 0) return;
  head_ = slot(1);
  --count_;
  ++dropped_;
  // Blocks in front of the oldest line left hold nothing any more.
  std::size_t dead = blocks_.size();
  // The distance is taken in 32 bits, so it stays right when block numbers wrap. With block 7 in
  // front and the oldest remaining line in block 9, two blocks are dead.
  if (count_ > 0) dead = static_cast<uint32_t>(entry(0).block - blocks_.front().number);
  if (dead == 0) return;
  // One dead block's bytes are kept for new_block_bytes(), so a full history that scrolls steadily
  // need not allocate for each new block.
  if (!spare_) spare_ = std::move(blocks_.front().bytes);
  blocks_.erase(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(dead));
}

// A record is a header of three 16-bit values (width, glyph count, run count), then the glyphs,
// then the runs. With a capacity of 0 the row is ignored.
void History::push(const Cell* cells, int width) {
  if (capacity_ == 0) return;
  width = std::clamp(width, 0, HISTORY_MAX_WIDTH);
  // Room for the longest record of this width, so the glyphs go straight into place; a
  // block ends unused by less than one such record.
  const std::size_t most = HEADER_BYTES + static_cast<std::size_t>(width) * (1 + RUN_BYTES);
  // Must come before a block is chosen: dropping can erase blocks, even the last one, and would
  // leave the reference b dangling.
  if (count_ == capacity_) drop_oldest();
  if (blocks_.empty() || blocks_.back().used + most > BLOCK_BYTES) {
    Block b;
    b.bytes = new_block_bytes();
    b.number = next_block_++;
    blocks_.push_back(std::move(b));
  }
  Block& b = blocks_.back();
  uint8_t* p = b.bytes.get() + b.used;
  uint8_t* glyph = p + HEADER_BYTES;
  // One pass: each glyph into place, and a run ending where the look (the four bytes after
  // the glyph) changes, the runs into a buffer until the glyphs' length is known.
  uint8_t runs[RUN_BYTES * HISTORY_MAX_WIDTH];
  std::size_t run_bytes = 0;
  for (int i = 0; i < width;) {
    const uint32_t look = look_bits(cells[i]);
    glyph[i] = cells[i].ch;
    int j = i + 1;
    for (; j < width && look_bits(cells[j]) == look; ++j) glyph[j] = cells[j].ch;
    const int len = j - i;
    runs[run_bytes++] = colour_byte(cells[i]);
    // The flags take the top two bits and the length the other fourteen. An underlined run of 300
    // cells without blink gives 0x81 here and 44 in the next byte.
    runs[run_bytes++] = static_cast<uint8_t>((flag_bits(cells[i]) << 6) | (len >> 8));
    runs[run_bytes++] = static_cast<uint8_t>(len & 0xff);
    i = j;
  }
  // Trailing blanks are not stored, but the runs still cover the full width, so coloured blanks at
  // the end of a row survive.
  int glyphs = width;
  while (glyphs > 0 && glyph[glyphs - 1] == ' ') --glyphs;
  put16(p, static_cast<std::size_t>(width));
  put16(p + 2, static_cast<std::size_t>(glyphs));
  put16(p + 4, run_bytes / RUN_BYTES);
  if (run_bytes > 0) std::memcpy(glyph + glyphs, runs, run_bytes);
  // Grown before the new entry is placed, as a full ring has no free position; the drop above
  // ensures that the count is still below the capacity.
  if (count_ == ring_.size()) grow_ring();
  ring_[slot(count_)] = Entry{b.number, static_cast<uint32_t>(b.used)};
  ++count_;
  b.used += HEADER_BYTES + static_cast<std::size_t>(glyphs) + run_bytes;
}

// Shrinking drops the oldest lines first, and growing leaves the ring to expand as rows arrive.
// Zero counts the lines as dropped and replaces the vectors with new ones, since clearing them
// would keep their memory.
void History::set_capacity(std::size_t lines) {
  if (lines == 0) {
    dropped_ += count_;
    count_ = head_ = 0;
    ring_ = std::vector<Entry>();
    blocks_ = std::vector<Block>();
    spare_.reset();
    capacity_ = 0;
    return;
  }
  while (count_ > lines) drop_oldest();
  capacity_ = lines;
  if (ring_.size() > lines) {
    std::vector<Entry> kept(lines);
    for (std::size_t i = 0; i < count_; ++i) kept[i] = entry(i);
    ring_ = std::move(kept);
    head_ = 0;
  }
}

// The ring and the capacity stay, and one block is kept as the spare, so filling can start again
// at once.
void History::clear() {
  dropped_ += count_;
  count_ = head_ = 0;
  if (!blocks_.empty() && !spare_) spare_ = std::move(blocks_.front().bytes);
  blocks_.clear();
}

// The index must be below count_, which the callers check first. With block 7 in front, an entry
// for block 9 is found at blocks_[2].
const uint8_t* History::record(std::size_t i) const {
  const Entry& e = entry(i);
  const Block& b = blocks_[static_cast<uint32_t>(e.block - blocks_.front().number)];
  return b.bytes.get() + e.offset;
}

int History::width(std::size_t i) const { return i < count_ ? get16(record(i)) : 0; }

// The view points into the block itself and holds only until the line is dropped or cleared.
// Trailing blanks are missing from it, so a pattern cannot match them.
std::string_view History::text(std::size_t i) const {
  if (i >= count_) return {};
  const uint8_t* r = record(i);
  return {reinterpret_cast<const char*>(r + HEADER_BYTES), get16(r + 2)};
}

std::vector<Cell> History::row(std::size_t i) const {
  if (i >= count_) return {};
  const uint8_t* r = record(i);
  const int width = get16(r), glyphs = get16(r + 2), runs = get16(r + 4);
  std::vector<Cell> out(static_cast<std::size_t>(width));
  const uint8_t* text = r + HEADER_BYTES;
  const uint8_t* run = text + glyphs;
  int at = 0;
  for (int k = 0; k < runs; ++k, run += RUN_BYTES) {
    Cell look;
    look.fg = run[0] & 15;
    look.bg = static_cast<uint8_t>(run[0] >> 4);
    look.blink = (run[1] >> 6) & 1;
    look.underline = (run[1] >> 7) & 1;
    const int len = ((run[1] & 0x3f) << 8) | run[2];
    for (int j = 0; j < len && at < width; ++j, ++at) {
      out[static_cast<std::size_t>(at)] = look;
      // Columns past the stored glyphs must read as blanks, because the bytes that follow there
      // are the runs.
      out[static_cast<std::size_t>(at)].ch = at < glyphs ? text[at] : ' ';
    }
  }
  return out;
}

std::size_t History::memory_bytes() const {
  return (blocks_.size() + (spare_ ? 1 : 0)) * BLOCK_BYTES + ring_.capacity() * sizeof(Entry) +
         blocks_.capacity() * sizeof(Block);
}

namespace {

// The last match in row that starts at or before column `upto`, overlapping ones counted.
bool last_match(const HistoryPattern& p, std::string_view row, int upto, int& column, int& length) {
  bool found = false;
  int c = 0, l = 0;
  // Stepping one column past each start finds overlapping matches: "aa" in "aaaa" with upto 2 is
  // found at 0, 1 and 2, and the last is kept.
  for (int from = 0; from <= upto && p.find(row, from, c, l) && c <= upto; from = c + 1) {
    column = c;
    length = l;
    found = true;
  }
  return found;
}

}  // namespace

// The start position itself counts in both directions, so a caller repeating a search must move
// the column on first. A line past the end means the end of the last line.
std::optional<HistoryMatch> History::find(const HistoryPattern& pattern, std::size_t line, int column,
                                          bool forward, bool wrap) const {
  if (count_ == 0) return std::nullopt;
  if (line >= count_) {
    line = count_ - 1;
    column = INT_MAX;
  }
  int c = 0, l = 0;
  if (forward) {
    for (std::size_t i = line; i < count_; ++i)
      if (pattern.find(text(i), i == line ? column : 0, c, l)) return HistoryMatch{i, c, l, false};
    if (!wrap) return std::nullopt;
    // The starting line is visited again last, accepting only a match left of the starting column,
    // since the rest of it was searched before wrapping.
    for (std::size_t i = 0; i <= line; ++i)
      if (pattern.find(text(i), 0, c, l) && (i < line || c < column)) return HistoryMatch{i, c, l, true};
    return std::nullopt;
  }
  for (std::size_t i = line + 1; i-- > 0;)
    if (last_match(pattern, text(i), i == line ? column : INT_MAX - 1, c, l)) return HistoryMatch{i, c, l, false};
  if (!wrap) return std::nullopt;
  for (std::size_t i = count_; i-- > line;)
    if (last_match(pattern, text(i), INT_MAX - 1, c, l) && (i > line || c > column))
      return HistoryMatch{i, c, l, true};
  return std::nullopt;
}

// Appends to out without clearing it. Matches do not overlap, and the loop ends because find()
// never returns an empty one.
void History::matches(const HistoryPattern& pattern, std::size_t line, std::vector<HistoryMatch>& out) const {
  if (line >= count_) return;
  const std::string_view row = text(line);
  int c = 0, l = 0;
  for (int from = 0; pattern.find(row, from, c, l); from = c + l) out.push_back(HistoryMatch{line, c, l, false});
}

}  // namespace vox
