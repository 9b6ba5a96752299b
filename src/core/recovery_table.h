#pragma once
// The recovery as a table: for the site of a failure and its code, what to tell the user,
// what to reset and where work continues. Core holds the rows of what it owns (start-up's
// defaults, the printer, the line, the disks); each command area supplies the rows of its
// own sites with their messages, and the session hands the whole table to the program
// (CommandHooks::recovery_table).
//
// Which row acts: the row of the failure's site that takes its code, or else the row of
// the code wherever it happened. Where a code's row must win even at a site that has a
// row (the printer out of paper while the line is reopened, a line failure while a file
// is opened), the site's row leaves that code out. So no order among the rows matters,
// and a failure with neither row is not recoverable.
#include <algorithm>
#include <array>
#include <initializer_list>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "core/failure.h"

namespace vox {

struct Program;

// A failure as the recovery sees it.
struct Fault {
  int code;
  SiteNumber site;
  const std::string& detail;  // the operating system's words, may be empty
};

// The codes a row takes: only the listed ones, or every code but the listed ones.
struct RecoveryCodes {
  bool every = false;
  std::array<int, 6> listed{};
  std::size_t count = 0;  // how many of listed are in use

  constexpr bool lists(int code) const { return std::find(listed.begin(), listed.begin() + count, code) != listed.begin() + count; }
  constexpr bool takes(int code) const { return every != lists(code); }
};

// More codes than a row has room for do not compile: a row that silently dropped one would
// hand that code to another row.
constexpr RecoveryCodes codes_from(bool every, std::initializer_list<int> codes) {
  RecoveryCodes c{every, {}, codes.size()};
  if (codes.size() > c.listed.size()) throw "a recovery row lists more codes than it holds";
  std::copy(codes.begin(), codes.end(), c.listed.begin());
  return c;
}
constexpr RecoveryCodes only(std::initializer_list<int> codes) { return codes_from(false, codes); }
constexpr RecoveryCodes every_code_but(std::initializer_list<int> codes = {}) { return codes_from(true, codes); }

// A row that applies at every site: the code decides.
inline constexpr SiteNumber ANY_SITE = -1;

struct RecoveryRow {
  const char* name;  // what the row is for, for tests and readers
  SiteNumber site;
  RecoveryCodes codes;
  Resume (*act)(Program&, const Fault&);
};

// The row that acts on a failure, or null when none does.
inline const RecoveryRow* find_recovery_row(std::span<const RecoveryRow> rows, SiteNumber site, int code) {
  const RecoveryRow* for_code = nullptr;
  for (const RecoveryRow& r : rows) {
    if (!r.codes.takes(code)) continue;
    if (r.site == site) return &r;
    if (r.site == ANY_SITE && !for_code) for_code = &r;
  }
  return for_code;
}

// The whole table: core's rows and every command area's, put together by the session.
struct RecoveryTable {
  std::vector<RecoveryRow> rows;
};

// Core's own rows.
std::span<const RecoveryRow> core_recovery_rows();

}  // namespace vox
