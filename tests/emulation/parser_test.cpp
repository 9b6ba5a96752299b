/*
 * Checks the escape parser by the calls it makes on its handler, with no screen involved. A
 * recording handler turns each call into a short piece of text, so a case is an input, the log
 * expected from it and the state the parser stops in. Each input is fed once whole and once byte
 * by byte to a second parser, and both logs must be the same. A separate test feeds sequences that
 * never end and checks that the parser gives them up and shows text again.
 */
#include "emulation/escape_parser.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace vox {
namespace {

// Writes down every action as text, so a case states the whole conversation.
class Recorder : public ParserHandler {
 public:
  // P is printed text, X a control by its decimal code, E an escape sequence, C a control sequence
  // and S the end of a string.
  std::string log;
  // True only while the log ends in a P(...) entry. Fed one by one, 'a' and 'b' give "P(a)", then
  // the bracket is taken off and "P(ab)" results, the same as from one read.
  bool printing = false;  // runs that follow each other are written as one
  void print(const uint8_t* b, size_t n) override {
    if (printing) log.pop_back(); else log += "P(";
    log += std::string(reinterpret_cast<const char*>(b), n) + ")";
    printing = true;
  }
  // Everything but text is logged through here, because the flag has to be cleared: otherwise the
  // next print would take the closing bracket off this entry and join its text to it.
  void add(const std::string& s) { log += s; printing = false; }
  void execute(uint8_t c) override { add("X(" + std::to_string(c) + ")"); }
  void esc_dispatch(const Sequence& s, uint8_t f) override { add("E(" + describe(s, f) + ")"); }
  void csi_dispatch(const Sequence& s, uint8_t f) override { add("C(" + describe(s, f) + ")"); }
  // The last branch takes every kind other than osc and dcs; the PM and SOS cases expect S(apc) as
  // well.
  void string_end(StringKind k) override {
    add(k == StringKind::osc ? "S(osc)" : k == StringKind::dcs ? "S(dcs)" : "S(apc)");
  }
  // Writes the parts in a fixed order: marker, parameters, intermediates, final byte.
  static std::string describe(const Sequence& s, uint8_t f) {
    std::string d;
    if (s.private_marker) d += static_cast<char>(s.private_marker);
    for (int i = 0; i < s.param_count; ++i) {
      if (i) d += ';';
      // A negative value marks a parameter left empty. It is shown as '-' to keep it apart from a
      // written 0: "\x1b[;5H" becomes "-;5H".
      d += s.params[i] < 0 ? std::string("-") : std::to_string(s.params[i]);
    }
    for (int i = 0; i < s.intermediate_count; ++i) d += static_cast<char>(s.intermediates[i]);
    d += static_cast<char>(f);
    return d;
  }
};

struct ParseCase {
  const char* name;
  std::string input;
  std::string log;
  // Ground unless stated; the truncated cases name the state in which the parser waits for more.
  EscapeParser::State end = EscapeParser::ground;
};
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParserCases : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParserCases, Actions) {
  const ParseCase& c = GetParam();
  Recorder r;
  EscapeParser p(r);
  p.feed(c.input);
  EXPECT_EQ(r.log, c.log);
  EXPECT_EQ(p.state(), c.end);
  // The same bytes one at a time: no action may depend on how the stream was cut.
  Recorder r1;
  EscapeParser p1(r1);
  // Each view covers a single byte of the loop variable and is used only during the call.
  for (char ch : c.input) p1.feed(std::string_view(&ch, 1));
  EXPECT_EQ(r1.log, c.log);
  EXPECT_EQ(p1.state(), c.end);
}

// Where a string ends with ST, its ESC already ends the string, so the backslash follows as an
// escape sequence of its own, E(\). BEL ends only an OSC: in the SOS case it is swallowed with the
// text around it. A control inside a sequence is acted on at once and the number goes on, so
// "1\r2" gives X(13) and then 12. Literals such as "\x9b" "2J" are split because a hex escape
// would take the 2 as one more digit.
INSTANTIATE_TEST_SUITE_P(
    Parser, ParserCases,
    ::testing::Values(
        ParseCase{"text and glyphs", "ab\xb0\xdb", "P(ab\xb0\xdb)"},
        ParseCase{"C0 controls execute", "a\r\nb\x07", "P(a)X(13)X(10)P(b)X(7)"},
        ParseCase{"DEL executes", "\x7f", "X(127)"},
        ParseCase{"0x9B is a cent sign, not CSI", "\x9b" "2J", "P(\x9b" "2J)"},
        ParseCase{"plain escape", "\x1b" "7", "E(7)"},
        ParseCase{"escape intermediate", "\x1b(0", "E((0)"},
        ParseCase{"DECALN", "\x1b#8", "E(#8)"},
        ParseCase{"CSI without params", "\x1b[H", "C(H)"},
        ParseCase{"CSI params", "\x1b[12;34H", "C(12;34H)"},
        ParseCase{"empty params kept apart", "\x1b[;5H", "C(-;5H)"},
        ParseCase{"trailing empty param", "\x1b[5;H", "C(5;-H)"},
        ParseCase{"private marker", "\x1b[?25l", "C(?25l)"},
        ParseCase{"CSI intermediate", "\x1b[!p", "C(!p)"},
        ParseCase{"parameter clamped", "\x1b[123456789A", "C(9999A)"},
        ParseCase{"parameters past sixteen dropped",
                  "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18m",
                  "C(1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16m)"},
        ParseCase{"marker after params ignores the sequence", "\x1b[1?hX", "P(X)"},
        ParseCase{"colon sub-parameters ignore the sequence", "\x1b[38:5:1mX", "P(X)"},
        ParseCase{"too many intermediates not dispatched", "\x1b[1 !#pX", "P(X)"},
        ParseCase{"controls act inside a sequence", "\x1b[1\r2H", "X(13)C(12H)"},
        ParseCase{"CAN cancels", "\x1b[12\x18X", "X(24)P(X)"},
        ParseCase{"SUB cancels", "\x1b[12\x1aX", "X(26)P(X)"},
        ParseCase{"ESC restarts", "\x1b[12\x1b[3A", "C(3A)"},
        ParseCase{"a glyph cuts a sequence short", "\x1b[1\xdbX", "P(\xdbX)"},
        ParseCase{"OSC to BEL", "\x1b]0;title\x07X", "S(osc)P(X)"},
        ParseCase{"OSC to ST", "\x1b]2;title\x1b\\X", "S(osc)E(\\)P(X)"},
        ParseCase{"OSC with UTF-8 inside", "\x1b]0;\xc3\xa9t\xc3\xa9\x07X", "S(osc)P(X)"},
        ParseCase{"OSC clipboard swallowed", "\x1b]52;c;aGVsbG8=\x07", "S(osc)"},
        ParseCase{"DCS swallowed to ST", "\x1bP1$qm\x1b\\X", "S(dcs)E(\\)P(X)"},
        ParseCase{"DCS controls swallowed", "\x1bPq#0;2\r\n-\x1b\\", "S(dcs)E(\\)"},
        ParseCase{"APC swallowed", "\x1b_Gf=100;AAAA\x1b\\X", "S(apc)E(\\)P(X)"},
        ParseCase{"PM swallowed", "\x1b^secret\x1b\\", "S(apc)E(\\)"},
        ParseCase{"SOS swallowed", "\x1bXanything\x07more\x1b\\", "S(apc)E(\\)"},
        ParseCase{"CAN ends a string", "\x1b]0;t\x18X", "S(osc)X(24)P(X)"},
        ParseCase{"truncated CSI waits", "\x1b[12", "", EscapeParser::csi_param},
        ParseCase{"truncated OSC waits", "\x1b]0;ti", "", EscapeParser::osc_string},
        ParseCase{"lone escape waits", "\x1b", "", EscapeParser::escape}));

TEST(Parser, EndlessSequencesAreGivenUp) {
  Recorder r;
  EscapeParser p(r);
  // The digits beyond the bound come out as text, so the log ends in a printed 1 and the X, which
  // would otherwise have been the final byte.
  p.feed("\x1b[" + std::string(256 + 10, '1') + "X");  // past the 256 bytes a sequence may take
  EXPECT_EQ(p.state(), EscapeParser::ground);
  EXPECT_EQ(r.log.substr(r.log.size() - 3), "1X)") << r.log.substr(0, 40);

  Recorder s;
  EscapeParser q(s);
  q.feed("\x1b]0;");
  std::string chunk(4096, 'a');
  // The <= sends 17 chunks, 69632 bytes; with < the loop would stop at exactly 65536.
  for (size_t sent = 0; sent <= 65536; sent += chunk.size()) q.feed(chunk);  // past a string's 64 KiB
  q.feed("visible");
  EXPECT_EQ(q.state(), EscapeParser::ground);
  // Giving a string up still reports its end, so the handler is not left waiting for one.
  EXPECT_NE(s.log.find("S(osc)"), std::string::npos);
  // Only the tail is compared, since the 'a's that follow the given-up string are printed in the
  // same run.
  EXPECT_EQ(s.log.substr(s.log.size() - 8), "visible)");
}

}  // namespace
}  // namespace vox
