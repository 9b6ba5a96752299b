/*
 * Looks for a sender's opening header in terminal text and splits the text into what to show and
 * what to hand on. Each scan joins the held bytes to the new chunk, so a header cut between two
 * reads is still matched whole.
 */
#include "transfer/protocols/zmodem_autostart.h"

#include <array>

namespace vox::proto::zm {
namespace {

// The lengths are given because a plain literal would end at its zero byte; the split after the
// first \x18 keeps A, B or C from being read as more hex digits.
constexpr std::array<std::string_view, 5> PATTERNS = {
    std::string_view("**\x18" "B00", 6),
    std::string_view("*\x18" "A\x00", 4),
    std::string_view("*\x18" "A\x18@", 5),
    std::string_view("*\x18" "C\x00", 4),
    std::string_view("*\x18" "C\x18@", 5),
};

enum class Match { No, Partial, Full };

Match match_at(std::string_view text) {
  Match best = Match::No;
  for (std::string_view p : PATTERNS) {
    std::size_t n = std::min(p.size(), text.size());
    if (text.substr(0, n) != p.substr(0, n)) continue;
    if (n == p.size()) return Match::Full;
    best = Match::Partial;
  }
  return best;
}

}  // namespace

AutostartScanner::Result AutostartScanner::scan(std::string_view chunk) {
  Result r;
  std::string text = std::move(held_);
  held_.clear();
  text.append(chunk);
  std::size_t from = 0;
  for (;;) {
    std::size_t star = text.find('*', from);
    if (star == std::string::npos) break;
    Match m = match_at(std::string_view(text).substr(star));
    if (m == Match::Full) {
      r.show = text.substr(0, star);
      r.found = true;
      r.rest = text.substr(star);
      return r;
    }
    if (m == Match::Partial) {
      // It runs to the end of what we have: wait for more.
      r.show = text.substr(0, star);
      held_ = text.substr(star);
      return r;
    }
    // Move on by one star only: in "***" ZDLE "B00" the match starts at the second star, and the
    // first is shown.
    from = star + 1;
  }
  r.show = std::move(text);
  return r;
}

std::string AutostartScanner::flush() {
  std::string h = std::move(held_);
  held_.clear();
  return h;
}

}  // namespace vox::proto::zm
