#include "core/recovery.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/constants.h"
#include "core/settings.h"
#include "sim/sim_platform.h"
#include "sim/terminal_fixture.h"

namespace vox {
namespace {

using sim::Sim;
using sim::TerminalSim;

struct Clause {
  const char* name;
  int code;
  SiteNumber site;
  std::function<void(Sim&)> setup;
  Resume want;  // ignored when exits
  std::vector<std::string> shown;  // texts on screen afterwards
  std::function<void(Sim&)> check;
  std::optional<int> exits = std::nullopt;
};

void printout_on(Sim& s) {
  s.prog.st.printout_on = true;
  s.printer.open("LPT1:");
}

const Clause CLAUSES[] = {
    {"1 drive not ready at the probe", 71, FREE_SPACE_PROBE, {}, Resume::FreeSpaceAbandon, {"DISK NOT READY!"}, {}},
    {"2 probe otherwise continues", 53, FREE_SPACE_PROBE, {}, Resume::FreeSpaceContinue, {}, {}},
    {"3 open defaults file", 71, OPEN_DEFAULTS_FILE, {}, Resume::StartupAtTitle, {}, {}},
    {"4 read defaults file", 62, READ_DEFAULTS_FILE, {}, Resume::StartupRebuildDefaults, {}, {}},
    {"5 printer width", 24, SET_PRINTER_WIDTH, {}, Resume::AfterPrinterWidth, {}, {}},
    {"6 line at start", 57, OPEN_LINE_AT_START, {}, Resume::StartupRebuildDefaults, {}, {}},
    {"7 out of paper at the switch", 27, PRINTOUT_SWITCH, printout_on, Resume::TerminalLoopTop, {"<<CHECK PRINTER>>"},
     [](Sim& s) { EXPECT_FALSE(s.prog.st.printout_on); }},
    {"7 out of paper while printing", 27, TERMINAL_LOOP_PRINTER, printout_on, Resume::AbandonPrinterOutput,
     {"<<CHECK PRINTER>>"}, [](Sim& s) { EXPECT_FALSE(s.prog.st.printout_on); }},
    {"8 reopen after the defaults editor", 64, REOPEN_LINE_DEFAULTS,
     [](Sim& s) { s.prog.st.reopen_after_apply = true; }, Resume::DefaultsEditorDisplay,
     {"*** Invalid communications parameters. Try again."},
     [](Sim& s) {
       EXPECT_FALSE(s.prog.st.reopen_after_apply);
       EXPECT_EQ(s.row(22).find("***"), 30u);
     }},
    {"9 entry parameters", 64, OPEN_LINE_FOR_ENTRY, [](Sim& s) { s.prog.st.input_line = "12"; },
     Resume::DirectoryReviseMenu, {"*** Invalid parameters for entry #12"}, {}},
    {"10 entry stripping", 5, ENTRY_STRIP_SETUP, [](Sim& s) { s.prog.st.input_line = "7"; },
     Resume::DirectoryReviseMenu, {"*** Invalid stripping for entry #7"}, {}},
    {"11 timeout with printout off", 24, TERMINAL_LOOP_WRITE, {}, Resume::TerminalLoopTop,
     {"<<TIMEOUT>><<CHECK MODEM>>"}, {}},
    {"11 timeout with printout on", 24, TERMINAL_LOOP_PRINTER, printout_on, Resume::AbandonPrinterOutput,
     {"<<TIMEOUT>><<PRINTOUT OFF>>"},
     [](Sim& s) {
       EXPECT_FALSE(s.prog.st.printout_on);
       EXPECT_FALSE(s.printer.is_open());
     }},
    {"12 line error in the terminal", 57, TERMINAL_LOOP_READ, {}, Resume::TerminalLoopTop, {"<<>>"}, {}},
    {"12 line error in an xmodem receive", 57, XMODEM_RECEIVE, [](Sim& s) { s.prog.st.receive_mode = "X"; },
     Resume::XmodemReceiveWait, {"<<>>"}, {}},
    {"12 line error in an xmodem transmit", 57, XMODEM_TRANSMIT, [](Sim& s) { s.prog.st.transmit_mode = "X"; },
     Resume::XmodemTransmitReply, {"<<>>"}, {}},
    {"12 line error reading a redial reply", 57, REDIAL_READ_REPLY, {}, Resume::RedialReplyCheck, {"<<>>"}, {}},
    {"13 overflow with printout on", 69, TERMINAL_LOOP_READ, printout_on, Resume::TerminalLoopTop,
     {"<<OVERFLOW>><<PRINTOUT OFF>>"},
     [](Sim& s) {
       EXPECT_TRUE(s.prog.st.xoff_sent);
       EXPECT_EQ(s.peer.sent(), "\x13");
       EXPECT_FALSE(s.printer.is_open());
     }},
    {"13 overflow with printout off", 69, TERMINAL_LOOP_READ, {}, Resume::TerminalLoopTop, {"<<OVERFLOW>>"},
     [](Sim& s) { EXPECT_EQ(s.peer.sent(), "\x13"); }},
    {"14 file listing", 53, LIST_FILES, {}, Resume::FileListReturn, {"*** File(s) not found. Try again."}, {}},
    {"15 disk full in an xmodem receive", 61, XMODEM_RECEIVE, [](Sim& s) { s.prog.st.receive_mode = "X"; },
     Resume::XmodemReceiveCancel, {"*** DISK IS FULL"}, {}},
    {"16 disk full in a text receive", 61, TEXT_RECEIVE, [](Sim& s) { s.prog.st.receive_active = true; },
     Resume::EndTextReceive, {"===DISK IS FULL==="}, {}},
    {"16 disk full elsewhere", 61, WRITE_SCREENDUMP, {}, Resume::EndScreendump, {"===DISK IS FULL==="}, {}},
    {"17 screendump file", 64, OPEN_SCREENDUMP, {}, Resume::EndScreendump, {"***CAN'T OPEN B:SCRNDUMP.VXL***"}, {}},
    {"18 too many files at the request", 67, OPEN_REQUEST_FILE, {}, Resume::FileSpecPrompt,
     {"*** Either too many files, or", "*** Not a valid file name. Try again."}, {}},
    {"19 missing request file", 53, OPEN_REQUEST_FILE, {}, Resume::FileSpecPrompt,
     {"*** File not found. Try again."}, {}},
    {"19 bad request file name", 64, OPEN_REQUEST_FILE, {}, Resume::FileSpecPrompt,
     {"*** Not a valid file name. Try again."}, {}},
    {"20 write protected after the key file", 70, DEFAULTS_EDITOR,
     [](Sim& s) { s.keys.type("x", s.clock.now_ms() + 1000); },
     Resume::StartupFromKeyFile, {}, [](Sim& s) { EXPECT_TRUE(s.showed("Correct and hit any key to resume..")); }},
    {"20 not ready before the key file", 71, WRITE_DEFAULTS_FILE, [](Sim& s) { s.keys.type("x"); },
     Resume::StartupFromDefaults, {"*** Can't read/write file in the default drive."}, {}},
    {"21 no serial port", 68, COMM_PARAMETERS, {}, Resume::None,
     {"*** This program requires that you have a serial port.", "(returning to DOS)"}, {}, 1},
    {"22 view past the end", 62, VIEW_READ_LINE, {}, Resume::ViewNextLine, {}, {}},
    {"23 alt load file missing", 53, OPEN_ALT_LOAD_FILE, {}, Resume::AltLoadRestart, {"===File NOT FOUND==="}, {}},
    {"24 alt save file missing", 53, CREATE_ALT_SAVE_FILE, {}, Resume::AltSaveRestart, {"===File NOT FOUND==="}, {}},
    {"25 anything else", 62, READ_ALT_LOAD_FILE, {}, Resume::None, {" Sorry, NON-RECOVERABLE ERROR  62 at line 815"},
     [](Sim& s) { EXPECT_EQ(s.screen.char_at(25, 1), 16); }, 2},
};

TEST(Recovery, EachClause) {
  for (const Clause& c : CLAUSES) {
    TerminalSim s;
    if (c.setup) c.setup(s);
    std::optional<int> exited;
    Resume got = Resume::None;
    try {
      got = recover(s.prog, c.code, c.site);
    } catch (const ProgramExit& e) {
      exited = e.status;
    }
    EXPECT_EQ(exited, c.exits) << c.name;
    if (!c.exits) {
      EXPECT_EQ(got, c.want) << c.name;
    }
    for (const std::string& t : c.shown) EXPECT_TRUE(s.showed(t)) << c.name << ": " << t << "\n" << s.screen_text();
    if (c.check) c.check(s);
  }
}

TEST(Recovery, FailureReasons) {
  Sim s;
  struct {
    int code;
    const char* text;
  } cases[] = {{52, "Not a valid file name."}, {64, "Not a valid file name."}, {67, "Not a valid file name."},
               {53, "File not found."},        {70, "Disk is write protected."}, {71, "Check disk drive."},
               {72, "Disk media error."},      {61, ""}};
  for (auto& c : cases) {
    failure_reason(s.prog, c.code);
    EXPECT_EQ(s.prog.st.status_text, c.text) << c.code;
  }
}

TEST(Recovery, VanishedLineAlertsOnceAndTheUserCanStillLeave) {
  TerminalSim s;
  s.peer.fail_next_fetch(ERR_DEVICE_IO);
  s.peer.arrive("x");
  s.keys.key(keycode::ALT_X, s.clock.now_ms() + 1000);
  s.keys.type("y", s.clock.now_ms() + 1000);
  EXPECT_EQ(s.run_terminal(), 0);
  EXPECT_TRUE(s.showed("<<>>"));
}

}  // namespace
}  // namespace vox
