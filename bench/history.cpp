// The history of scrolled-off rows alone: its memory for full coloured lines (the store's
// own count and the process's resident set before and after), the time to push a row, and
// the time to search 100,000 lines for a word that is not there, literally, folding case,
// and as regular expressions (ours, POSIX in the C locale, beside std::regex for scale).
// Built by CMake (not by default): cmake --build build --target bench_history, then
//   build/bench_history [lines-for-search]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "platform/base/history.h"

namespace {

using namespace vox;
using Clock = std::chrono::steady_clock;

long rss_kib() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (f) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * 4;
}

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

const char* const WORDS[] = {"the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "status",
                             "0123456789", "\xdb\xdb\xb2\xb1\xb0", "ok", "load", "users"};

// A full 80-column row of words; `run` cells per colour change on average (1: every cell
// its own look, the worst case; 8: board art; 80: one colour, plain text).
std::vector<Cell> coloured_row(std::mt19937& rng, int run) {
  std::vector<Cell> row(SCREEN_COLS);
  std::string text;
  while (text.size() < SCREEN_COLS) {
    text += WORDS[rng() % (sizeof WORDS / sizeof *WORDS)];
    text += ' ';
  }
  text[SCREEN_COLS - 1] = '.';  // full to the last column: nothing to trim
  Cell look;
  for (int i = 0; i < SCREEN_COLS; ++i) {
    if (i == 0 || static_cast<int>(rng() % static_cast<unsigned>(run)) == 0) {
      look.fg = static_cast<uint8_t>(rng() % 16);
      look.bg = static_cast<uint8_t>(rng() % 8);
      look.blink = rng() % 17 == 0;
      look.underline = rng() % 13 == 0;
    }
    row[static_cast<std::size_t>(i)] = look;
    row[static_cast<std::size_t>(i)].ch = static_cast<uint8_t>(text[static_cast<std::size_t>(i)]);
  }
  return row;
}

template <class F>
double best_ms(F f, int runs = 5) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, ms_since(t0));
  }
  return best;
}

void memory(int run, const char* what) {
  std::mt19937 rng(7);
  std::vector<std::vector<Cell>> rows;
  for (int i = 0; i < 1000; ++i) rows.push_back(coloured_row(rng, run));
  const long before = rss_kib();
  auto* h = new History(HISTORY_DEFAULT_LINES);
  // Twice round, so the figure is the full history's, with its oldest lines dropped.
  auto fill = [&] {
    for (int i = 0; i < HISTORY_DEFAULT_LINES; ++i) h->push(rows[static_cast<std::size_t>(i) % rows.size()].data(), SCREEN_COLS);
  };
  fill();
  // A row pushed into the full history: the best of five rounds of 10,000.
  const double push_ns = best_ms(fill) * 1e6 / HISTORY_DEFAULT_LINES;
  const long after = rss_kib();
  std::printf("%-34s store %7.2f MiB  RSS +%7.2f MiB  (as cells %.2f MiB)  push %4.0f ns/row\n", what,
              h->memory_bytes() / 1048576.0, (after - before) / 1024.0,
              HISTORY_DEFAULT_LINES * SCREEN_COLS * sizeof(Cell) / 1048576.0, push_ns);
  delete h;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t lines = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  std::printf("memory of %d full 80-column lines:\n", HISTORY_DEFAULT_LINES);
  memory(80, "plain text (one look a row)");
  memory(8, "board art (a new look every 8)");
  memory(3, "a new look every 3 cells");
  memory(1, "every cell its own look (worst)");

  std::mt19937 rng(11);
  History h(lines);
  for (std::size_t i = 0; i < lines; ++i) h.push(coloured_row(rng, 8).data(), SCREEN_COLS);
  std::printf("\nsearch of %zu lines for a word that is not there (best of 5):\n", h.size());
  const auto word = *HistoryPattern::literal("zebra");
  const auto folded = *HistoryPattern::literal("Zebra", true);
  const auto posix_word = *HistoryPattern::regex("zebra");
  const auto posix_class = *HistoryPattern::regex("ze[bp]ra [0-9]+");
  auto search = [&](const HistoryPattern& p, bool forward) {
    return [&, forward] {
      if (h.find(p, forward ? 0 : h.size() - 1, forward ? 0 : 9999, forward)) std::abort();
    };
  };
  std::printf("  literal, forward                 %7.2f ms\n", best_ms(search(word, true)));
  std::printf("  literal, backward                %7.2f ms\n", best_ms(search(word, false)));
  std::printf("  literal, case folded             %7.2f ms\n", best_ms(search(folded, true)));
  std::printf("  regex 'zebra' (POSIX)            %7.2f ms\n", best_ms(search(posix_word, true), 3));
  std::printf("  regex 'ze[bp]ra [0-9]+' (POSIX)  %7.2f ms\n", best_ms(search(posix_class, true), 3));
  std::printf("  regex 'ze[bp]ra [0-9]+' backward %7.2f ms\n", best_ms(search(posix_class, false), 3));
  const std::regex std_class("ze[bp]ra [0-9]+");
  std::printf("  std::regex 'ze[bp]ra [0-9]+'     %7.2f ms\n", best_ms([&] {
                for (std::size_t i = 0; i < h.size(); ++i) {
                  const std::string_view t = h.text(i);
                  if (std::regex_search(t.begin(), t.end(), std_class)) std::abort();
                }
              }, 1));
  return 0;
}
