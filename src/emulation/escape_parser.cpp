/*
 * Splits a byte stream into printable runs, controls and escape sequences and calls the handler
 * for each. A table built at compile time gives an action and a next state for every state and
 * byte; feed looks each byte up, lets enter change the state and then lets act do the work. State,
 * collected parameters and length live in the object between calls, so a sequence may be split
 * over several feeds. Only ESC clears what was collected, which keeps it readable while the final
 * byte is dispatched.
 */
#include "emulation/escape_parser.h"

#include <array>

namespace vox {

namespace {

enum Action : uint8_t {
  none,
  print,
  execute,
  collect,
  param,
  marker,
  esc_dispatch,
  csi_dispatch,
  ignore,
};

using State = EscapeParser::State;
using Row = std::array<uint8_t, 256>;
using Table = std::array<Row, EscapeParser::state_count>;

// Action in the high four bits, next state in the low four, so neither enum may grow past 16
// values. A digit in csi_param is param (4) and csi_param (4), hence 0x44.
constexpr uint8_t entry(Action a, State next) { return static_cast<uint8_t>(a << 4 | next); }

constexpr void set(Row& r, int from, int to, Action a, State next) {
  for (int b = from; b <= to; ++b) r[b] = entry(a, next);
}

// The C0 controls other than CAN, SUB and ESC, which act in every state.
constexpr void c0(Row& r, Action a, State next) {
  set(r, 0x00, 0x17, a, next);
  set(r, 0x19, 0x19, a, next);
  set(r, 0x1C, 0x1F, a, next);
}

constexpr Table build() {
  Table t{};
  using S = EscapeParser;
  // Every byte starts out ignored without a change of state, and the rows below override that. DEL
  // inside a control sequence, for one, keeps this default.
  for (int s = 0; s < S::state_count; ++s) set(t[s], 0, 255, ignore, static_cast<State>(s));

  Row& g = t[S::ground];
  c0(g, execute, S::ground);
  set(g, 0x20, 0x7E, print, S::ground);
  set(g, 0x7F, 0x7F, execute, S::ground);
  set(g, 0x80, 0xFF, print, S::ground);

  // Order matters here: the string and CSI introducers lie inside 0x30-0x7E and must be set after
  // the general dispatch range. The backslash that closes a string is not among them, so it
  // arrives as an ordinary esc_dispatch.
  Row& e = t[S::escape];
  c0(e, execute, S::escape);
  set(e, 0x20, 0x2F, collect, S::escape_intermediate);
  set(e, 0x30, 0x7E, esc_dispatch, S::ground);
  set(e, 'P', 'P', none, S::dcs_entry);
  set(e, 'X', 'X', none, S::sos_pm_apc_string);
  set(e, '^', '_', none, S::sos_pm_apc_string);
  set(e, '[', '[', none, S::csi_entry);
  set(e, ']', ']', none, S::osc_string);

  Row& ei = t[S::escape_intermediate];
  c0(ei, execute, S::escape_intermediate);
  set(ei, 0x20, 0x2F, collect, S::escape_intermediate);
  set(ei, 0x30, 0x7E, esc_dispatch, S::ground);

  Row& ce = t[S::csi_entry];
  c0(ce, execute, S::csi_entry);
  set(ce, 0x20, 0x2F, collect, S::csi_intermediate);
  set(ce, 0x30, 0x39, param, S::csi_param);
  set(ce, 0x3A, 0x3A, none, S::csi_ignore);
  set(ce, 0x3B, 0x3B, param, S::csi_param);
  set(ce, 0x3C, 0x3F, marker, S::csi_param);
  set(ce, 0x40, 0x7E, csi_dispatch, S::ground);

  // Differs from csi_entry only in 0x3C-0x3F: a marker counts only as the first byte. ESC [ ? 2 5
  // h is dispatched, while ESC [ 2 ? h is swallowed up to its final byte.
  Row& cp = t[S::csi_param];
  c0(cp, execute, S::csi_param);
  set(cp, 0x20, 0x2F, collect, S::csi_intermediate);
  set(cp, 0x30, 0x39, param, S::csi_param);
  set(cp, 0x3A, 0x3A, none, S::csi_ignore);
  set(cp, 0x3B, 0x3B, param, S::csi_param);
  set(cp, 0x3C, 0x3F, none, S::csi_ignore);
  set(cp, 0x40, 0x7E, csi_dispatch, S::ground);

  Row& ci = t[S::csi_intermediate];
  c0(ci, execute, S::csi_intermediate);
  set(ci, 0x20, 0x2F, collect, S::csi_intermediate);
  set(ci, 0x30, 0x3F, none, S::csi_ignore);
  set(ci, 0x40, 0x7E, csi_dispatch, S::ground);

  Row& cg = t[S::csi_ignore];
  c0(cg, execute, S::csi_ignore);
  set(cg, 0x40, 0x7E, none, S::ground);

  // In the header states a glyph byte means the sequence was cut short: it is given up
  // and the glyph shows, so a damaged art file loses one sequence and not the drawing.
  for (State s : {S::escape, S::escape_intermediate, S::csi_entry, S::csi_param,
                  S::csi_intermediate, S::csi_ignore})
    set(t[s], 0x80, 0xFF, print, S::ground);

  // The device control rows have no c0 call, so controls inside the string are ignored and not
  // executed.
  Row& de = t[S::dcs_entry];
  set(de, 0x20, 0x2F, collect, S::dcs_intermediate);
  set(de, 0x30, 0x39, param, S::dcs_param);
  set(de, 0x3A, 0x3A, none, S::dcs_ignore);
  set(de, 0x3B, 0x3B, param, S::dcs_param);
  set(de, 0x3C, 0x3F, marker, S::dcs_param);
  set(de, 0x40, 0x7E, none, S::dcs_passthrough);
  set(de, 0x80, 0xFF, none, S::dcs_ignore);

  Row& dp = t[S::dcs_param];
  set(dp, 0x20, 0x2F, collect, S::dcs_intermediate);
  set(dp, 0x30, 0x39, param, S::dcs_param);
  set(dp, 0x3A, 0x3A, none, S::dcs_ignore);
  set(dp, 0x3B, 0x3B, param, S::dcs_param);
  set(dp, 0x3C, 0x3F, none, S::dcs_ignore);
  set(dp, 0x40, 0x7E, none, S::dcs_passthrough);
  set(dp, 0x80, 0xFF, none, S::dcs_ignore);

  Row& di = t[S::dcs_intermediate];
  set(di, 0x20, 0x2F, collect, S::dcs_intermediate);
  set(di, 0x30, 0x3F, none, S::dcs_ignore);
  set(di, 0x40, 0x7E, none, S::dcs_passthrough);
  set(di, 0x80, 0xFF, none, S::dcs_ignore);

  // dcs_passthrough, dcs_ignore, sos_pm_apc_string: everything is swallowed (the
  // default). An operating-system string also ends at BEL, as hosts commonly send it.
  set(t[S::osc_string], 0x07, 0x07, none, S::ground);

  // CAN and SUB cancel whatever is under way; ESC starts over from any state.
  for (int s = 0; s < S::state_count; ++s) {
    // Set after all rows because the default fill has already claimed these three bytes in every
    // state.
    t[s][0x18] = entry(execute, S::ground);
    t[s][0x1A] = entry(execute, S::ground);
    t[s][0x1B] = entry(none, S::escape);
  }
  return t;
}

constexpr Table TABLE = build();

// Derived from the ground row, so the fast scan in feed cannot disagree with the table.
constexpr std::array<bool, 256> build_printable() {
  std::array<bool, 256> p{};
  for (int b = 0; b < 256; ++b) p[b] = (TABLE[EscapeParser::ground][b] >> 4) == print;
  return p;
}
constexpr std::array<bool, 256> PRINTABLE = build_printable();

// Relies on the dcs_ states standing together in the enum, from dcs_entry to dcs_ignore.
bool is_string(State s) {
  return s == EscapeParser::osc_string || s == EscapeParser::sos_pm_apc_string ||
         (s >= EscapeParser::dcs_entry && s <= EscapeParser::dcs_ignore);
}

StringKind kind_of(State s) {
  if (s == EscapeParser::osc_string) return StringKind::osc;
  if (s == EscapeParser::sos_pm_apc_string) return StringKind::sos_pm_apc;
  return StringKind::dcs;
}

}  // namespace

// Sets the state directly and not through enter, so a string under way is dropped without a
// string_end.
void EscapeParser::reset() {
  state_ = ground;
  seq_ = Sequence{};
  too_many_intermediates_ = false;
  length_ = 0;
}

void EscapeParser::enter(State next) {
  // Moving from dcs_entry to dcs_param stays within one string and reports nothing; leaving for
  // another kind or for a non-string state reports the end once.
  if (is_string(state_) && !(is_string(next) && kind_of(next) == kind_of(state_)))
    handler_.string_end(kind_of(state_));
  if (next == escape) {
    // A new sequence: the entry action clears what the last one collected.
    seq_.private_marker = 0;
    seq_.intermediate_count = 0;
    seq_.param_count = 0;
    param_index_ = -1;
    too_many_intermediates_ = false;
    length_ = 0;
  }
  state_ = next;
}

void EscapeParser::act(uint8_t action, uint8_t b) {
  switch (action) {
    case print:
      handler_.print(&b, 1);
      break;
    case execute:
      handler_.execute(b);
      break;
    case collect:
      if (seq_.intermediate_count < Sequence::MAX_INTERMEDIATES)
        seq_.intermediates[seq_.intermediate_count++] = b;
      else
        too_many_intermediates_ = true;
      break;
    case marker:
      seq_.private_marker = b;
      break;
    case param:
      // The first parameter byte opens parameter 0 as left out. ESC [ m therefore has a count of
      // 0, and ESC [ ; 5 H gives -1 and 5.
      if (seq_.param_count == 0) {
        seq_.params[0] = -1;
        seq_.param_count = 1;
        param_index_ = 0;
      }
      if (b == ';') {
        if (seq_.param_count < Sequence::MAX_PARAMS) {
          param_index_ = seq_.param_count++;
          seq_.params[param_index_] = -1;
        } else {
          param_index_ = -1;  // parameters past the limit are dropped
        }
      } else if (param_index_ >= 0) {
        int& v = seq_.params[param_index_];
        v = (v < 0 ? 0 : v) * 10 + (b - '0');
        // Clamping after each digit also keeps the multiplication in range: the largest value
        // before it is 9999 * 10 + 9.
        if (v > Sequence::MAX_PARAM) v = Sequence::MAX_PARAM;
      }
      break;
    case esc_dispatch:
      // A sequence with a third intermediate is consumed to its end but not reported, since the
      // handler would see only the first two.
      if (!too_many_intermediates_) handler_.esc_dispatch(seq_, b);
      break;
    case csi_dispatch:
      if (!too_many_intermediates_) handler_.csi_dispatch(seq_, b);
      break;
    default:
      break;
  }
}

bool EscapeParser::absorb_glyph() {
  if (is_string(state_)) {
    // Counts one per character, not per UTF-8 byte. The character that passes the limit ends the
    // string but is still swallowed.
    if (++length_ > MAX_STRING) enter(ground);
    return true;
  }
  if (state_ != ground) enter(ground);
  return false;
}

void EscapeParser::feed(std::string_view bytes) {
  auto p = reinterpret_cast<const uint8_t*>(bytes.data());
  auto end = p + bytes.size();
  while (p < end) {
    if (state_ == ground) {
      // Glyph runs skip the table and reach the handler in one call, as a pointer into the
      // caller's buffer.
      const uint8_t* run = p;
      while (p < end && PRINTABLE[*p]) ++p;
      if (p > run) handler_.print(run, static_cast<size_t>(p - run));
      if (p == end) break;
    }
    uint8_t b = *p++;
    // The count starts after ESC, so the 257th byte of a sequence gives it up and is itself
    // dropped. ESC, CAN and SUB are exempt because they end the sequence anyway.
    if (state_ != ground && b != 0x1B && b != 0x18 && b != 0x1A &&
        ++length_ > (is_string(state_) ? MAX_STRING : MAX_SEQUENCE)) {
      enter(ground);  // runs on without end: given up, the text after it shows again
      continue;
    }
    uint8_t t = TABLE[state_][b];
    auto next = static_cast<State>(t & 15);
    // ESC in the escape state leaves the state unchanged but must still clear the sequence.
    // Entering comes before acting, so string_end precedes the execute of a CAN, and the state is
    // already ground when a handler gets a dispatch.
    if (next != state_ || b == 0x1B) enter(next);
    act(t >> 4, b);
  }
}

}  // namespace vox
