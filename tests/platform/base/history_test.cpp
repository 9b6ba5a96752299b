#include "platform/base/history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vox {
namespace {

Cell cell(char ch, uint8_t fg = 7, uint8_t bg = 0, bool blink = false, bool underline = false) {
  Cell c;
  c.ch = static_cast<uint8_t>(ch);
  c.fg = fg;
  c.bg = bg;
  c.blink = blink;
  c.underline = underline;
  return c;
}

// A row of text in the usual grey on black, blank-padded to width.
std::vector<Cell> plain(const std::string& text, int width = 80) {
  std::vector<Cell> r(static_cast<std::size_t>(width), cell(' '));
  for (std::size_t i = 0; i < text.size() && i < r.size(); ++i) r[i].ch = static_cast<uint8_t>(text[i]);
  return r;
}

void push(History& h, const std::vector<Cell>& r) { h.push(r.data(), static_cast<int>(r.size())); }
void push(History& h, const std::string& text) { push(h, plain(text)); }

HistoryPattern lit(const std::string& t, bool fold = false) { return *HistoryPattern::literal(t, fold); }
HistoryPattern re(const std::string& t, bool fold = false) { return *HistoryPattern::regex(t, fold); }

TEST(History, KeepsEveryCellsLookAndTheRowsOwnWidth) {
  History h(10);
  std::vector<Cell> row = {cell('A', 15, 1), cell('B', 15, 1), cell('C', 4, 0, true), cell(' ', 7, 0, false, true),
                           cell('\xdb', 14, 12), cell(' ', 7, 2), cell(' ', 7, 2)};
  push(h, row);
  std::vector<Cell> wide = plain("wide", 200);
  wide[199] = cell('Z', 2, 5);
  push(h, wide);
  push(h, std::vector<Cell>{});
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h.row(0), row);
  EXPECT_EQ(h.width(0), 7);
  EXPECT_EQ(h.text(0), "ABC \xdb");  // the coloured blanks at the end are looks, not text
  EXPECT_EQ(h.row(1), wide);
  EXPECT_EQ(h.width(1), 200);
  EXPECT_EQ(h.text(1).size(), 200u);
  EXPECT_EQ(h.row(2), std::vector<Cell>{});
  EXPECT_EQ(h.text(2), "");
  EXPECT_EQ(h.row(3), std::vector<Cell>{});  // past the end: nothing, not a crash
}

TEST(History, TrailingBlanksCostNothingButTheirRun) {
  History blanks(1000), full(1000);
  for (int i = 0; i < 1000; ++i) push(blanks, "x");
  for (int i = 0; i < 1000; ++i) push(full, std::string(80, 'x'));
  EXPECT_EQ(blanks.text(999), "x");
  EXPECT_EQ(blanks.row(999), plain("x"));
  // A short row is 10 bytes, so one 64 KiB block (and the ring of line starts) holds the
  // thousand; the full rows are 86 bytes and need two.
  EXPECT_LE(blanks.memory_bytes(), 64u * 1024 + 1000 * 16);
  EXPECT_GE(full.memory_bytes(), 2u * 64 * 1024);
}

TEST(History, KeepsTheNewestLinesAndDropsTheOldestFirst) {
  History h(3);
  for (const char* t : {"one", "two", "three", "four", "five"}) push(h, t);
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h.text(0), "three");
  EXPECT_EQ(h.text(1), "four");
  EXPECT_EQ(h.text(2), "five");
  EXPECT_EQ(h.dropped(), 2u);

  h.set_capacity(2);  // shrinking keeps the newest
  EXPECT_EQ(h.size(), 2u);
  EXPECT_EQ(h.text(0), "four");
  EXPECT_EQ(h.text(1), "five");
  h.set_capacity(5);
  push(h, "six");
  EXPECT_EQ(h.size(), 3u);
  EXPECT_EQ(h.text(0), "four");
  EXPECT_EQ(h.text(2), "six");

  h.clear();
  EXPECT_EQ(h.size(), 0u);
  EXPECT_EQ(h.dropped(), 6u);
  push(h, "seven");
  EXPECT_EQ(h.text(0), "seven");

  h.set_capacity(0);
  EXPECT_EQ(h.memory_bytes(), 0u);
  push(h, "eight");
  EXPECT_EQ(h.size(), 0u);
}

TEST(History, MemoryStaysFlatOnceFull) {
  History h(2000);
  auto fill = [&](int from, int n) {
    for (int i = from; i < from + n; ++i) push(h, "line " + std::to_string(i) + std::string(i % 70, '.'));
  };
  fill(0, 2000);
  const std::size_t full = h.memory_bytes();
  for (int k = 1; k <= 20; ++k) {
    fill(k * 2000, 2000);
    // At most one block more than when it first filled (the oldest one partly dropped),
    // and a few bytes for the list of blocks.
    EXPECT_LE(h.memory_bytes(), full + History::BLOCK_BYTES + 256);
  }
  EXPECT_EQ(h.text(0).substr(0, 10), "line 40000");
  EXPECT_EQ(h.text(1999).substr(0, 10), "line 41999");
}

// Rows: 0 "alpha beta", 1 "", 2 "beta at the start", 3 "ends with beta", 4 "gamma".
History sample() {
  History h(10);
  for (const char* t : {"alpha beta", "", "beta at the start", "ends with beta", "gamma"}) push(h, t);
  return h;
}

TEST(History, LiteralSearchForwardAndBackward) {
  const History h = sample();
  const HistoryPattern beta = lit("beta");
  struct Case {
    std::size_t line;
    int column;
    bool forward, wrap;
    std::optional<HistoryMatch> want;
  };
  const Case cases[] = {
      {0, 0, true, false, HistoryMatch{0, 6, 4, false}},
      {0, 6, true, false, HistoryMatch{0, 6, 4, false}},   // a match at the start column counts
      {0, 7, true, false, HistoryMatch{2, 0, 4, false}},   // at the start of a row
      {2, 1, true, false, HistoryMatch{3, 10, 4, false}},  // at the end of a row
      {3, 11, true, false, std::nullopt},
      {3, 11, true, true, HistoryMatch{0, 6, 4, true}},
      {4, 0, false, false, HistoryMatch{3, 10, 4, false}},
      {3, 10, false, false, HistoryMatch{3, 10, 4, false}},
      {3, 9, false, false, HistoryMatch{2, 0, 4, false}},
      {2, -1, false, false, HistoryMatch{0, 6, 4, false}},
      {0, 5, false, false, std::nullopt},
      {0, 5, false, true, HistoryMatch{3, 10, 4, true}},
      {99, 0, false, false, HistoryMatch{3, 10, 4, false}},  // past the end: from the newest line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.line) + ":" + std::to_string(c.column) + (c.forward ? " forward" : " backward") +
                 (c.wrap ? " wrap" : ""));
    EXPECT_EQ(h.find(beta, c.line, c.column, c.forward, c.wrap), c.want);
  }
  // Going round stops where it started: a single match is found again from just after it.
  EXPECT_EQ(h.find(lit("gamma"), 4, 1, true, true), (HistoryMatch{4, 0, 5, true}));
  EXPECT_EQ(h.find(lit("missing"), 0, 0, true, true), std::nullopt);
  EXPECT_EQ(h.find(lit("missing"), 4, 99, false, true), std::nullopt);
}

TEST(History, CaseFoldingIsAsked) {
  History h(4);
  push(h, "Hello WORLD");
  EXPECT_EQ(h.find(lit("world"), 0, 0, true), std::nullopt);
  EXPECT_EQ(h.find(lit("world", true), 0, 0, true), (HistoryMatch{0, 6, 5, false}));
  EXPECT_EQ(h.find(lit("HELLO", true), 0, 0, true), (HistoryMatch{0, 0, 5, false}));
  EXPECT_EQ(h.find(re("w.rld", true), 0, 0, true), (HistoryMatch{0, 6, 5, false}));
}

TEST(History, RegularExpressions) {
  History h(8);
  push(h, "id 42 and id 7");
  push(h, "\xc9\xcd\xcd\xbb box");  // code-page-437 art bytes, one to a column
  push(h, "aaa");
  EXPECT_EQ(h.find(re("id [0-9]+"), 0, 1, true), (HistoryMatch{0, 10, 4, false}));
  EXPECT_EQ(h.find(re("^id"), 0, 1, true), std::nullopt);  // ^ is the row's start only
  EXPECT_EQ(h.find(re("[0-9]+$"), 0, 0, true), (HistoryMatch{0, 13, 1, false}));
  EXPECT_EQ(h.find(re("\xcd+\xbb"), 0, 0, true), (HistoryMatch{1, 1, 3, false}));
  EXPECT_EQ(h.find(re("x*"), 0, 0, true), (HistoryMatch{1, 7, 1, false}));  // empty matches skipped
  EXPECT_EQ(h.find(re("aa"), 2, 2, false), (HistoryMatch{2, 1, 2, false}));  // overlapping starts count

  std::vector<HistoryMatch> all;
  h.matches(re("id [0-9]"), 0, all);
  h.matches(lit("aa"), 2, all);
  EXPECT_EQ(all, (std::vector<HistoryMatch>{{0, 0, 4, false}, {0, 10, 4, false}, {2, 0, 2, false}}));

  std::string error;
  EXPECT_FALSE(HistoryPattern::regex("id [0-9", false, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(HistoryPattern::regex("", false, &error));
  EXPECT_FALSE(HistoryPattern::regex(std::string("a\0b", 3), false, &error));
  EXPECT_FALSE(HistoryPattern::literal(""));
}

}  // namespace
}  // namespace vox

namespace vox {
namespace {

// "line 1" to "line N", a CR between them and none after the last (the teletype takes CR
// and LF alike; the terminal loop has removed the LFs before it prints).
std::string numbered_lines(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += (i > 1 ? "\r" : "") + std::string("line ") + std::to_string(i);
  return s;
}

TEST(ScreenHistory, TheTeletypeKeepsTheRowsThatLeaveTheTop) {
  Screen s;
  History h(100);
  s.keep_history(&h);
  s.set_colors(14, 1);
  s.print(numbered_lines(30));
  ASSERT_EQ(h.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(h.text(static_cast<std::size_t>(i)), "line " + std::to_string(i + 1));
  EXPECT_EQ(h.width(0), 80);
  EXPECT_EQ(h.row(0)[0], (Cell{'l', 14, 1, false, false}));
  EXPECT_EQ(h.row(0)[79], (Cell{' ', 7, 0, false, false}));  // as the screen was cleared
  EXPECT_EQ(s.row_text(1).substr(0, 7), "line 7 ");  // the screen as without a history

  // A form feed clears the screen: nothing scrolled, nothing kept.
  s.print("\x0c" "a\rb");
  EXPECT_EQ(h.size(), 6u);
  // Row 25 never scrolls: printing there scrolls rows 1-24, whose top row is kept.
  s.locate(25, 1);
  s.print("\r");
  EXPECT_EQ(h.size(), 7u);
  EXPECT_EQ(h.text(6), "a");

  // Without a history the same printing keeps nothing anywhere.
  s.keep_history(nullptr);
  s.print(numbered_lines(30));
  EXPECT_EQ(h.size(), 7u);
}

}  // namespace
}  // namespace vox
