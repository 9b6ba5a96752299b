// The dispatch table, walked row by row: every command key runs its command, every command
// has its key, and no command key hides a programmable key.
#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "core/programmable_keys.h"
#include "session/dispatch.h"
#include "sim/terminal_fixture.h"

namespace vox {
namespace {

using sim::Sim;
using sim::TerminalSim;
using namespace keycode;

// What shows that a key's command ran.
using Evidence = std::function<bool(Sim&)>;

// The lambda keeps its own copy of the text. The argument is a temporary that is gone long before
// the table's entry is called.
Evidence showed(const std::string& text) {
  return [text](Sim& s) { return s.showed(text); };
}
// Compares everything sent during the run, so extra bytes fail too, and an empty string demands
// that the line stayed silent.
Evidence sent(const std::string& bytes) {
  return [bytes](Sim& s) { return s.peer.sent() == bytes; };
}

// Built on the first call and then shared. A new row in the dispatch table needs an entry here,
// and a removed row must lose its entry, because the test below compares both ways.
const std::map<int, Evidence>& expected() {
  static const std::map<int, Evidence> cases = {
      {CTRL_PRTSC, showed("===PRINTOUT ON===")},
      {CTRL_PG_UP, showed("===PRINTOUT ON===")},
      {SHIFT_TAB, showed("set Alt-(1-0):")},
      {ALT_A, showed("===ANSI EMULATION ON===")},
      {ALT_B, showed("===HEX VIEW ON===")},
      {ALT_C, [](Sim& s) { return !s.shows("before the key") && s.screen.cursor_row() == 2; }},
      {ALT_D, showed("===DIALING DIRECTORY")},
      {ALT_E, showed("===ECHO ON===")},
      {ALT_F, showed("===SET NEW DEFAULTS===")},
      {ALT_G, showed("=== SPECIFY DIRECTORY ===")},
      {ALT_H, [](Sim& s) { return s.peer.sent().find("+++") != std::string::npos; }},
      {ALT_I, showed("SPECIFY FILENAME TO LOAD FROM")},
      {ALT_J, showed("===FUNCTION KEY DIRECTORY===")},
      {ALT_K, showed("===FUNCTION KEY DIRECTORY===")},
      {ALT_L, showed("===SPECIFY LOGGED DRIVE===")},
      {ALT_M, showed("===MESSAGES ON===")},
      {ALT_N, showed("DTR ON, RTS ON  D=DTR R=RTS P=pulse DTR")},
      {ALT_P, showed("===COMMUNICATIONS PARAMETERS===")},
      {ALT_Q, showed("(nothing to redial)")},
      {ALT_R, showed("===RECEIVE A FILE===")},
      {PG_DN, showed("===RECEIVE A FILE===")},
      {ALT_S, showed(" Appending to B:SCRNDUMP.VXL")},
      {ALT_T, showed("===TRANSMIT A FILE===")},
      {PG_UP, showed("===TRANSMIT A FILE===")},
      {ALT_U, showed("SPECIFY FILENAME TO SAVE INTO")},
      {ALT_V, showed("===VIEW A FILE===")},
      {ALT_W, showed("===SPECIFY WIDTH ALARM===")},
      {ALT_X, showed("===EXIT TO DOS===")},
      {ALT_Y, showed("===DELETE A FILE===")},
      {ALT_Z, showed("Elapsed time this call")},
      {CTRL_END, [](Sim& s) { return s.peer.break_times().size() == 1; }},
      {HOME, showed("COMMAND SUMMARY")},
      {CTRL_HOME, showed("===Split Screen Operation On")},
      {CTRL_PG_DN, showed("RX 0  TX 0 bytes")},
      {LEFT, sent("\x1d")},
      {RIGHT, sent("\x1c")},
      {COMMAND_LIST, showed("===VOXLINE III  EVERY COMMAND===")},
      {HOST_TEXT, sent("")},  // nothing waits to be sent
      {SHIFT_PG_UP, showed("q: back")},
  };
  return cases;
}

TEST(DispatchTable, EveryRowRunsItsCommand) {
  std::set<int> rows;
  for (const CommandKey& k : command_keys()) {
    // insert reports false in second when the code was already there, which is how a key with two
    // rows is found.
    EXPECT_TRUE(rows.insert(k.code).second) << "key " << k.code << " has two rows";
    const auto it = expected().find(k.code);
    if (it == expected().end()) {
      ADD_FAILURE() << "key " << k.code << " has a row but no case here";
      // Without a case the iterator is end() and must not be used below, so the walk reports the
      // key and goes on with the next row.
      continue;
    }
    // A fresh terminal for each key, so that no evidence comes from an earlier command.
    TerminalSim s;
    // Gives Alt-C something to clear: its evidence is that this text is gone and the cursor stands
    // on row 2.
    s.screen.print("before the key");
    s.screen.locate(1, 1);
    s.keys.key(k.code);
    s.run_terminal();
    EXPECT_TRUE(it->second(s)) << "key " << k.code;
  }
  // The opposite direction: a case whose key is no longer in the table fails here, which the loop
  // above cannot notice.
  for (const auto& [code, evidence] : expected()) EXPECT_TRUE(rows.count(code)) << "key " << code << " lost its row";
}

// A command that other key tables bind by its name runs what its key runs.
TEST(DispatchTable, ANamedCommandIsItsKeysCommand) {
  const CommandKey* k = named_command("line-counts");
  // Stops the test on a null result, because k is used right after and again for the call.
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->code, CTRL_PG_DN);
  EXPECT_EQ(named_command("no-such-command"), nullptr);
  TerminalSim s;
  s.peer.arrive("abc");
  s.run_terminal();
  // Runs the command straight from the table entry with no key queued. The three bytes received
  // before it must show as RX 3.
  k->run(s.prog);
  EXPECT_EQ(s.row(25), "\x10 RX 3  TX 0 bytes" + std::string(60, ' ') + "\x11");
}

TEST(DispatchTable, NoRowHidesAProgrammableKey) {
  for (const CommandKey& k : command_keys()) {
    // Zero from both lookups means that the code is neither a function key nor an Alt-number key,
    // so the row takes no user text away.
    EXPECT_EQ(function_key_slot(k.code), 0) << k.code;
    EXPECT_EQ(alt_number_key(k.code), 0) << k.code;
  }
}

TEST(DispatchTable, ProgrammableKeysSendTheirTextAndOtherKeysNothing) {
  struct Case {
    int code;
    std::string sent;
  };
  // The keys sit at the edges of their blocks in function_keys: plain keys from index 0, Alt from
  // 10, Shift up to 29 and Ctrl up to 39. Alt-0 comes last in alt_keys, at index 9, not first. A
  // lookup that is off by one would send nothing or the wrong text. F2 has no text set here and
  // must send nothing.
  const Case cases[] = {
      {f_key(1), "one"},          {f_key(10), "ten"},         {alt_f_key(1), "alt one"},
      {shift_f_key(10), "shift ten"}, {ctrl_f_key(10), "ctrl ten"}, {alt_number(1), "alt-1"},
      {ALT_0, "alt-0"},           {f_key(2), ""},             {F11, ""},
      {ALT_O, ""},                {UP, ""},
  };
  for (const Case& c : cases) {
    TerminalSim s;
    s.prog.function_keys[0] = "one";
    s.prog.function_keys[9] = "ten";
    s.prog.function_keys[10] = "alt one";
    s.prog.function_keys[29] = "shift ten";
    s.prog.function_keys[39] = "ctrl ten";
    s.prog.alt_keys[0] = "alt-1";
    s.prog.alt_keys[9] = "alt-0";
    s.keys.key(c.code);
    s.run_terminal();
    EXPECT_EQ(s.peer.sent(), c.sent) << c.code;
    // The text goes to the line and is not drawn locally, so row 1 stays empty even for keys that
    // send.
    EXPECT_EQ(s.row(1), "") << c.code;
  }
}

}  // namespace
}  // namespace vox
