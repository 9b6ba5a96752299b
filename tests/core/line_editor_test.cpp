// The line editor behind every prompt: the limit, backspace, control characters, the
// C/R substitute and the NUL key.
#include "core/line_editor.h"

#include <gtest/gtest.h>

#include "sim/terminal_fixture.h"

namespace vox {
namespace {

// edit() queues the keys before read_line runs, so the text has to carry its own closing "\r"; the
// result is then read back from the shared terminal state.
struct Editor : sim::TerminalFixture {
  std::string edit(const std::string& keys_text, int max) {
    p.st.terminal.input_max = max;
    sim.keys.type(keys_text);
    read_line(p);
    return p.st.terminal.input_line;
  }
};

TEST_F(Editor, LimitBeepsAndKeepsWhatFits) {
  EXPECT_EQ(edit("abc\r", 2), "ab");
  EXPECT_EQ(sim.beeps(), 1);
  EXPECT_EQ(p.st.terminal.input_max, 2);
}

TEST_F(Editor, BackspaceOnEmptyBeepsAndAtTheLimitStillDeletes) {
  // With a limit of 2, the first backspace finds nothing and beeps, "ab" fills the line, and the
  // second backspace removes b, which leaves room for c.
  EXPECT_EQ(edit("\bab\bc\r", 2), "ac");
  EXPECT_EQ(sim.beeps(), 1);
  EXPECT_EQ(sim.row(1), "ac");
}

TEST_F(Editor, ControlCharactersShowHighlightedAndSubstituteBecomesCr) {
  // A limit of 0 is raised to 255. The "}" is stored as CR yet still drawn as "}".
  EXPECT_EQ(edit("\x01}x\r", 0), "\x01\rx");
  EXPECT_EQ(p.st.terminal.input_max, 255);
  EXPECT_EQ(sim.row(1), "A}x");
  EXPECT_EQ(sim.screen.cell(1, 1).fg, 15);
  EXPECT_EQ(sim.screen.cell(1, 2).fg, 7);
}

TEST_F(Editor, NulKeyStoresNulAndOtherExtendedKeysBeep) {
  p.st.terminal.input_max = 10;
  sim.keys.key(keycode::NUL_KEY);
  sim.keys.key(keycode::LEFT);
  sim.keys.type("\r");
  read_line(p);
  // Built with an explicit length, because a plain "\0" literal would convert to an empty string.
  EXPECT_EQ(p.st.terminal.input_line, std::string(1, '\0'));
  EXPECT_EQ(sim.beeps(), 1);
  EXPECT_EQ(sim.screen.char_at(1, 1), '@');
}

TEST_F(Editor, EscIsShownAsItselfAndStored) {
  EXPECT_EQ(edit("\x1b\r", 4), "\x1b");
  EXPECT_EQ(sim.screen.char_at(1, 1), 27);
}

TEST_F(Editor, EmptySubstituteSubstitutesNothing) {
  p.st.applied.cr_substitute.clear();
  EXPECT_EQ(edit("}\r", 4), "}");
}

}  // namespace
}  // namespace vox
