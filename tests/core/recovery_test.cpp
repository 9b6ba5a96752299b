/*
 * Drives recover() and the table of rows behind it with simulated failures, each given as an error
 * code and the site where it struck. One group of tests calls recover() directly on a prepared
 * simulator and looks at the resume point it returns, the exit it throws and the screen it leaves.
 * Another reads the installed table as plain data, then asks find_recovery_row which row acts
 * where a site's row and a code's row compete. The last test runs the terminal loop itself, so
 * that the failure is raised and handled in place. Sites and codes listed here must keep step with
 * the table, or rows go untried.
 */
#include "core/recovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <span>
#include <string_view>

#include "core/constants.h"
#include "core/recovery_table.h"
#include "core/settings.h"
#include "sim/sim_platform.h"
#include "sim/terminal_fixture.h"

namespace vox {
namespace {

using sim::Sim;
using sim::TerminalSim;

// One row of the scenario table below, filled by position. An empty setup or check is skipped
// before it is called, so {} there means a plain simulator or nothing further to verify.
struct Failure {
  const char* name;
  int code;
  SiteNumber site;
  std::function<void(Sim&)> setup;
  Resume want;  // ignored when exits
  // Each text is looked for on its own; an empty list says nothing about the screen, not that it
  // must be blank.
  std::vector<std::string> shown;  // texts on screen afterwards
  std::function<void(Sim&)> check;
  // Left out, it stays empty and recover() has to return; a number means recover() has to throw
  // ProgramExit with that status.
  std::optional<int> exits = std::nullopt;
};

// Sets the program's flag and opens the device separately, because recovery has to undo both: the
// timeout and overflow scenarios expect the printer closed as well as the flag cleared.
void printout_on(Sim& s) {
  s.prog.st.terminal.printout_on = true;
  s.printer.open("LPT1:");
}

// The same code is listed at several sites where the site changes the outcome. Out of paper at
// PRINTOUT_SWITCH resumes at the top of the loop, but at TERMINAL_LOOP_PRINTER it resumes at
// AbandonPrinterOutput, with the same message. State matters too: a line timeout names the modem
// while printout is off and reports the printout switched off while it is on. The transfer
// scenarios therefore set their mode first.
const Failure FAILURES[] = {
    {"drive not ready at the probe", ERR_DISK_NOT_READY, FREE_SPACE_PROBE, {}, Resume::FreeSpaceAbandon, {"DISK NOT READY!"}, {}},
    {"probe otherwise continues", ERR_FILE_NOT_FOUND, FREE_SPACE_PROBE, {}, Resume::FreeSpaceContinue, {}, {}},
    {"open defaults file", ERR_DISK_NOT_READY, OPEN_DEFAULTS_FILE, {}, Resume::StartupAtTitle, {}, {}},
    {"read defaults file", ERR_INPUT_PAST_END, READ_DEFAULTS_FILE, {}, Resume::StartupRebuildDefaults, {}, {}},
    {"printer width", ERR_DEVICE_TIMEOUT, SET_PRINTER_WIDTH, {}, Resume::AfterPrinterWidth, {}, {}},
    {"line at start", ERR_DEVICE_IO, OPEN_LINE_AT_START, {}, Resume::StartupRebuildDefaults, {}, {}},
    {"out of paper at the switch", ERR_OUT_OF_PAPER, PRINTOUT_SWITCH, printout_on, Resume::TerminalLoopTop, {"<<CHECK PRINTER>>"},
     [](Sim& s) { EXPECT_FALSE(s.prog.st.terminal.printout_on); }},
    {"out of paper while printing", ERR_OUT_OF_PAPER, TERMINAL_LOOP_PRINTER, printout_on, Resume::AbandonPrinterOutput,
     {"<<CHECK PRINTER>>"}, [](Sim& s) { EXPECT_FALSE(s.prog.st.terminal.printout_on); }},
    {"reopen after the defaults editor", ERR_BAD_FILE_NAME, REOPEN_LINE_DEFAULTS,
     [](Sim& s) { s.prog.st.setup.reopen_after_apply = true; }, Resume::DefaultsEditorDisplay,
     {"*** Invalid communications parameters. Try again."},
     [](Sim& s) {
       // The setup raised this flag, so finding it down shows that recovery cleared it and did not
       // leave a reopening pending.
       EXPECT_FALSE(s.prog.st.setup.reopen_after_apply);
       // find counts from zero, so 30 means that thirty characters come before the first star on
       // row 22.
       EXPECT_EQ(s.row(22).find("***"), 30u);
     }},
    {"entry parameters", ERR_BAD_FILE_NAME, OPEN_LINE_FOR_ENTRY, [](Sim& s) { s.prog.st.terminal.input_line = "12"; },
     Resume::DirectoryReviseMenu, {"*** Invalid parameters for entry #12"}, {}},
    {"entry stripping", ERR_ILLEGAL_FUNCTION, ENTRY_STRIP_SETUP, [](Sim& s) { s.prog.st.terminal.input_line = "7"; },
     Resume::DirectoryReviseMenu, {"*** Invalid stripping for entry #7"}, {}},
    {"timeout with printout off", ERR_DEVICE_TIMEOUT, TERMINAL_LOOP_WRITE, {}, Resume::TerminalLoopTop,
     {"<<TIMEOUT>><<CHECK MODEM>>"}, {}},
    {"timeout with printout on", ERR_DEVICE_TIMEOUT, TERMINAL_LOOP_PRINTER, printout_on, Resume::AbandonPrinterOutput,
     {"<<TIMEOUT>><<PRINTOUT OFF>>"},
     [](Sim& s) {
       EXPECT_FALSE(s.prog.st.terminal.printout_on);
       EXPECT_FALSE(s.printer.is_open());
     }},
    {"line error in the terminal", ERR_DEVICE_IO, TERMINAL_LOOP_READ, {}, Resume::TerminalLoopTop, {"<<>>"}, {}},
    {"line error in an xmodem receive", ERR_DEVICE_IO, XMODEM_RECEIVE, [](Sim& s) { s.prog.st.transfer.receive_mode = ReceiveMode::Xmodem; },
     Resume::XmodemReceiveWait, {"<<>>"}, {}},
    {"line error in an xmodem transmit", ERR_DEVICE_IO, XMODEM_TRANSMIT, [](Sim& s) { s.prog.st.transfer.transmit_mode = TransmitMode::Xmodem; },
     Resume::XmodemTransmitReply, {"<<>>"}, {}},
    {"line error reading a redial reply", ERR_DEVICE_IO, REDIAL_READ_REPLY, {}, Resume::RedialReplyCheck, {"<<>>"}, {}},
    {"overflow with printout on", ERR_COMM_OVERFLOW, TERMINAL_LOOP_READ, printout_on, Resume::TerminalLoopTop,
     {"<<OVERFLOW>><<PRINTOUT OFF>>"},
     [](Sim& s) {
       // Overflow has to tell the other end to pause: one XOFF byte, 0x13, goes out and the flag
       // remembers it. The comparison is with the whole of what was sent, so a second XOFF would
       // fail.
       EXPECT_TRUE(s.prog.st.terminal.xoff_sent);
       EXPECT_EQ(s.peer.sent(), "\x13");
       EXPECT_FALSE(s.printer.is_open());
     }},
    {"overflow with printout off", ERR_COMM_OVERFLOW, TERMINAL_LOOP_READ, {}, Resume::TerminalLoopTop, {"<<OVERFLOW>>"},
     [](Sim& s) { EXPECT_EQ(s.peer.sent(), "\x13"); }},
    {"file listing", ERR_FILE_NOT_FOUND, LIST_FILES, {}, Resume::FileListReturn, {"*** File(s) not found. Try again."}, {}},
    {"disk full in an xmodem receive", ERR_DISK_FULL, XMODEM_RECEIVE, [](Sim& s) { s.prog.st.transfer.receive_mode = ReceiveMode::Xmodem; },
     Resume::XmodemReceiveCancel, {"*** DISK IS FULL"}, {}},
    {"disk full in a text receive", ERR_DISK_FULL, TEXT_RECEIVE, [](Sim& s) { s.prog.st.transfer.receive_active = true; },
     Resume::EndTextReceive, {"===DISK IS FULL==="}, {}},
    {"disk full elsewhere", ERR_DISK_FULL, WRITE_SCREENDUMP, {}, Resume::EndScreendump, {"===DISK IS FULL==="}, {}},
    {"screendump file", ERR_BAD_FILE_NAME, OPEN_SCREENDUMP, {}, Resume::EndScreendump, {"***CAN'T OPEN B:SCRNDUMP.VXL***"}, {}},
    {"too many files at the request", ERR_TOO_MANY_FILES, OPEN_REQUEST_FILE, {}, Resume::FileSpecPrompt,
     {"*** Either too many files, or", "*** Not a valid file name. Try again."}, {}},
    {"missing request file", ERR_FILE_NOT_FOUND, OPEN_REQUEST_FILE, {}, Resume::FileSpecPrompt,
     {"*** File not found. Try again."}, {}},
    {"bad request file name", ERR_BAD_FILE_NAME, OPEN_REQUEST_FILE, {}, Resume::FileSpecPrompt,
     {"*** Not a valid file name. Try again."}, {}},
    {"write protected after the key file", ERR_WRITE_PROTECTED, DEFAULTS_EDITOR,
     [](Sim& s) { s.keys.type("x", s.clock.now_ms() + 1000); },
     Resume::StartupFromKeyFile, {}, [](Sim& s) { EXPECT_TRUE(s.showed("Correct and hit any key to resume..")); }},
    {"not ready before the key file", ERR_DISK_NOT_READY, WRITE_DEFAULTS_FILE, [](Sim& s) { s.keys.type("x"); },
     Resume::StartupFromDefaults, {"*** Can't read/write file in the default drive."}, {}},
    {"no serial port", ERR_DEVICE_UNAVAILABLE, COMM_PARAMETERS, {}, Resume::None,
     {"*** This program requires that you have a serial port.", "(returning to DOS)"}, {}, 1},
    {"view past the end", ERR_INPUT_PAST_END, VIEW_READ_LINE, {}, Resume::ViewNextLine, {}, {}},
    {"alt load file missing", ERR_FILE_NOT_FOUND, OPEN_ALT_LOAD_FILE, {}, Resume::AltLoadRestart, {"===File NOT FOUND==="}, {}},
    {"alt save file missing", ERR_FILE_NOT_FOUND, CREATE_ALT_SAVE_FILE, {}, Resume::AltSaveRestart, {"===File NOT FOUND==="}, {}},
    {"anything else", ERR_INPUT_PAST_END, READ_ALT_LOAD_FILE, {}, Resume::None, {" Sorry, NON-RECOVERABLE ERROR  62 at line 815"},
     [](Sim& s) { EXPECT_EQ(s.screen.char_at(25, 1), 16); }, 2},
};

// A new simulator for each scenario keeps flags, screen text and sent bytes of one failure from
// satisfying the checks of the next.
TEST(Recovery, EachFailureGetsItsMessageAndResumePoint) {
  for (const Failure& c : FAILURES) {
    TerminalSim s;
    if (c.setup) c.setup(s);
    // Stays empty unless recover() throws, so the single comparison with c.exits catches both an
    // exit that was not wanted and a wanted exit that did not happen.
    std::optional<int> exited;
    Resume got = Resume::None;
    try {
      got = recover(s.prog, c.code, c.site);
    } catch (const ProgramExit& e) {
      // ProgramExit is the one exception turned into a result; another kind would leave the loop
      // and the remaining scenarios would not run.
      exited = e.status;
    }
    EXPECT_EQ(exited, c.exits) << c.name;
    if (!c.exits) {
      EXPECT_EQ(got, c.want) << c.name;
    }
    for (const std::string& t : c.shown) EXPECT_TRUE(s.showed(t)) << c.name << ": " << t << "\n" << s.screen_text();
    // Runs for exiting scenarios as well: the non-recoverable one still inspects row 25 after
    // status 2 was thrown.
    if (c.check) c.check(s);
  }
}

// Every site the program names, and one it does not.
const SiteNumber ALL_SITES[] = {
    SITE_UNKNOWN, STARTUP_BEGIN, OPEN_DEFAULTS_FILE, READ_DEFAULTS_FILE, SET_PRINTER_WIDTH, WRITE_DEFAULTS_FILE,
    LOAD_KEY_FILE, OPEN_LINE_AT_START, STARTUP_ROW25, TERMINAL_LOOP_KEYS, TERMINAL_LOOP_WRITE, TERMINAL_LOOP_READ,
    TERMINAL_LOOP_PRINTER, TERMINAL_LOOP_CAPTURE, PRINTOUT_SWITCH, SEND_BREAK, LINE_SIGNALS, SPLIT_SCREEN_SEND,
    OPEN_DIALING_DIRECTORY, PLACE_CALL, OPEN_LINE_FOR_ENTRY, ENTRY_STRIP_SETUP, REDIAL_DIAL, REDIAL_READ_REPLY, HANG_UP,
    DIALING_DIRECTORY_EDIT, LIST_FILES, OPEN_REQUEST_FILE, TEXT_TRANSMIT, TEXT_RECEIVE, XMODEM_RECEIVE, XMODEM_TRANSMIT,
    FREE_SPACE_PROBE, VIEW_READ_LINE, DELETE_FILE, OPEN_SCREENDUMP, WRITE_SCREENDUMP, FUNCTION_KEY_DIRECTORY,
    OPEN_ALT_LOAD_FILE, READ_ALT_LOAD_FILE, CREATE_ALT_SAVE_FILE, COMM_PARAMETERS, REOPEN_LINE_DEFAULTS,
    DEFAULTS_EDITOR, CHANGE_WORKING_DIRECTORY, 999};
// Every code the device and file layer reports.
const int ALL_CODES[] = {2,  3,  4,  5,  6,  7,  9,  11, 13, 14, 16, 19, 20, 24, 25, 27, 50, 51,
                         52, 53, 54, 55, 57, 58, 61, 62, 63, 64, 67, 68, 69, 70, 71, 72};

// The installed table (core's rows and every area's), the same one the program acts on.
std::span<const RecoveryRow> table(const Sim& s) {
  // EXPECT and not ASSERT, since ASSERT returns without a value and this function has to return
  // one. With no table the empty span lets the caller fail on its own checks without following a
  // null pointer.
  EXPECT_NE(s.prog.hooks.recovery_table, nullptr);
  // The span only points at the table's rows, so it must not be kept longer than the table.
  return s.prog.hooks.recovery_table ? std::span<const RecoveryRow>(s.prog.hooks.recovery_table->rows)
                                     : std::span<const RecoveryRow>();
}

// Every row, as data: where it applies and which codes it takes. Order is not part of it.
TEST(RecoveryTable, RowsAreTheseAndNoOthers) {
  // The codes are held as a set, so the order in which a row lists them does not count.
  struct Expected {
    const char* name;
    SiteNumber site;
    bool every;  // every code but the listed ones, or only the listed ones
    // With every set these are the exceptions: {68} at the line's opening at start takes each code
    // but 68, and an empty set takes them all. Without it, {27} takes 27 alone.
    std::set<int> codes;
  };
  // The exceptions of a site's row are what hands a code over to another row. LIST_FILES leaves
  // out 24, 27, 57 and 69, and each of those has a row for ANY_SITE; it does not leave out 61, so
  // a full disk there stays with the listing. Adding or removing an exception changes which row
  // acts, and the cases further down have to follow.
  const Expected want[] = {
      {"defaults file missing", OPEN_DEFAULTS_FILE, true, {}},
      {"defaults file unreadable", READ_DEFAULTS_FILE, true, {}},
      {"printer width", SET_PRINTER_WIDTH, true, {}},
      {"line at start", OPEN_LINE_AT_START, true, {68}},
      {"out of paper", ANY_SITE, false, {27}},
      {"device timeout", ANY_SITE, false, {24}},
      {"line error", ANY_SITE, false, {57}},
      {"overflow", ANY_SITE, false, {69}},
      {"disk unusable", ANY_SITE, false, {67, 70, 71}},
      {"no serial port", ANY_SITE, false, {68}},
      {"drive not ready at the probe", FREE_SPACE_PROBE, false, {71}},
      {"drive probe", FREE_SPACE_PROBE, true, {71}},
      {"file listing", LIST_FILES, true, {24, 27, 57, 69}},
      {"disk full", ANY_SITE, false, {61}},
      {"screendump file", OPEN_SCREENDUMP, true, {24, 27, 57, 61, 69}},
      {"request file", OPEN_REQUEST_FILE, true, {24, 27, 57, 61, 69}},
      {"view past the end", VIEW_READ_LINE, false, {62}},
      {"entry parameters", OPEN_LINE_FOR_ENTRY, false, {64}},
      {"entry stripping", ENTRY_STRIP_SETUP, true, {27}},
      {"alt load file", OPEN_ALT_LOAD_FILE, false, {53}},
      {"alt save file", CREATE_ALT_SAVE_FILE, false, {53}},
      {"defaults editor line", REOPEN_LINE_DEFAULTS, true, {27}},
  };
  TerminalSim s;
  const std::span<const RecoveryRow> rows = table(s);
  // The loop below finds only rows that are expected; the size is what exposes an additional one.
  EXPECT_EQ(rows.size(), std::size(want));
  for (const Expected& w : want) {
    // Wrapping one side in a string_view compares the characters; two bare char pointers would
    // compare addresses.
    const auto r = std::find_if(rows.begin(), rows.end(), [&](const RecoveryRow& r) { return w.name == std::string_view(r.name); });
    // Has to stop here when the name is absent, because the next lines dereference r.
    ASSERT_NE(r, rows.end()) << w.name;
    EXPECT_EQ(r->site, w.site) << w.name;
    EXPECT_EQ(r->codes.every, w.every) << w.name;
    // Only the first count entries of listed belong to the row, so the comparison stops there and
    // ignores the rest of the storage.
    EXPECT_EQ(std::set<int>(r->codes.listed.begin(), r->codes.listed.begin() + r->codes.count), w.codes) << w.name;
    EXPECT_NE(r->act, nullptr) << w.name;
  }
}

// No site and code meet two rows of one kind (which would make the order of the rows
// matter), and every row acts on something: none is hidden behind another.
TEST(RecoveryTable, EveryFailureHasAtMostOneRowOfEachKindAndEveryRowActs) {
  TerminalSim s;
  const std::span<const RecoveryRow> rows = table(s);
  // names gathers what the table holds and acting what the lookup picks at least once; the two are
  // compared at the end.
  std::set<std::string_view> names, acting;
  std::set<SiteNumber> sites(std::begin(ALL_SITES), std::end(ALL_SITES));
  for (const RecoveryRow& r : rows) {
    // Names must be unique because acting is kept by name: two rows sharing one would let the
    // first hide that the second never acts.
    EXPECT_TRUE(names.insert(r.name).second) << "two rows named " << r.name;
    // A row for a site missing from ALL_SITES would never be visited by the loops below, so a new
    // site has to be added to that list too.
    EXPECT_TRUE(r.site == ANY_SITE || sites.count(r.site)) << r.name;
  }
  for (SiteNumber site : ALL_SITES)
    for (int code : ALL_CODES) {
      // The kinds are counted apart because one of each may overlap lawfully. LIST_FILES with code
      // 61 is taken by the file listing's row and by the disk full row, giving 1 and 1, and the
      // lookup settles it in favour of the site.
      int at_site = 0, for_code = 0;
      for (const RecoveryRow& r : rows) {
        if (!r.codes.takes(code)) continue;
        if (r.site == site) ++at_site;
        if (r.site == ANY_SITE) ++for_code;
      }
      // Zero is fine, as many pairs have no row. FREE_SPACE_PROBE has two rows and still passes:
      // one takes only 71 and the other everything but 71, so no code meets both.
      EXPECT_LE(at_site, 1) << "site " << site << " code " << code;
      EXPECT_LE(for_code, 1) << "site " << site << " code " << code;
      if (const RecoveryRow* r = find_recovery_row(rows, site, code)) acting.insert(r->name);
    }
  // A row that loses at each pair it takes is in names but not in acting, which makes the sets
  // differ.
  EXPECT_EQ(acting, names);
}

// Where a site and a code both have a row, the one that acts; nullptr: none (the failure
// is not recoverable).
TEST(RecoveryTable, RowChosenWhereSiteAndCodeMeet) {
  // Where a site's row and an ANY_SITE row both take the code, the site's row is expected, so a
  // code's row gets in only through an exception or a short list. OPEN_LINE_FOR_ENTRY takes 64
  // alone: 68 falls to the missing port's row, while ERR_ILLEGAL_FUNCTION is in neither kind of
  // row and yields nullptr.
  struct {
    SiteNumber site;
    int code;
    const char* row;
  } cases[] = {
      // Start-up's sites win over every code's row, the missing port excepted.
      {FREE_SPACE_PROBE, ERR_DISK_NOT_READY, "drive not ready at the probe"},
      {FREE_SPACE_PROBE, ERR_OUT_OF_PAPER, "drive probe"},
      {FREE_SPACE_PROBE, ERR_DISK_FULL, "drive probe"},
      {OPEN_DEFAULTS_FILE, ERR_WRITE_PROTECTED, "defaults file missing"},
      {READ_DEFAULTS_FILE, ERR_DEVICE_TIMEOUT, "defaults file unreadable"},
      {SET_PRINTER_WIDTH, ERR_OUT_OF_PAPER, "printer width"},
      {OPEN_LINE_AT_START, ERR_OUT_OF_PAPER, "line at start"},
      {OPEN_LINE_AT_START, ERR_DEVICE_IO, "line at start"},
      {OPEN_LINE_AT_START, ERR_DEVICE_UNAVAILABLE, "no serial port"},
      // Out of paper wins over the line's and the dial entry's sites; the rest of their
      // codes are theirs.
      {REOPEN_LINE_DEFAULTS, ERR_OUT_OF_PAPER, "out of paper"},
      {REOPEN_LINE_DEFAULTS, ERR_DEVICE_TIMEOUT, "defaults editor line"},
      {REOPEN_LINE_DEFAULTS, ERR_DEVICE_UNAVAILABLE, "defaults editor line"},
      {ENTRY_STRIP_SETUP, ERR_OUT_OF_PAPER, "out of paper"},
      {ENTRY_STRIP_SETUP, ERR_DEVICE_IO, "entry stripping"},
      {OPEN_LINE_FOR_ENTRY, ERR_BAD_FILE_NAME, "entry parameters"},
      {OPEN_LINE_FOR_ENTRY, ERR_DEVICE_UNAVAILABLE, "no serial port"},
      {OPEN_LINE_FOR_ENTRY, ERR_ILLEGAL_FUNCTION, nullptr},
      // The printer's and the line's failures win over the listing; a full disk does not.
      {LIST_FILES, ERR_DEVICE_TIMEOUT, "device timeout"},
      {LIST_FILES, ERR_COMM_OVERFLOW, "overflow"},
      {LIST_FILES, ERR_DISK_FULL, "file listing"},
      {LIST_FILES, ERR_WRITE_PROTECTED, "file listing"},
      // ... and a full disk also wins over the opening of a file; the disk's other
      // failures and the missing port do not.
      {OPEN_SCREENDUMP, ERR_DISK_FULL, "disk full"},
      {OPEN_SCREENDUMP, ERR_DEVICE_IO, "line error"},
      {OPEN_SCREENDUMP, ERR_DISK_NOT_READY, "screendump file"},
      {OPEN_REQUEST_FILE, ERR_OUT_OF_PAPER, "out of paper"},
      {OPEN_REQUEST_FILE, ERR_DISK_FULL, "disk full"},
      {OPEN_REQUEST_FILE, ERR_TOO_MANY_FILES, "request file"},
      {OPEN_REQUEST_FILE, ERR_DEVICE_UNAVAILABLE, "request file"},
      // The sites that take one code leave every other to the code's row.
      {VIEW_READ_LINE, ERR_INPUT_PAST_END, "view past the end"},
      {VIEW_READ_LINE, ERR_DISK_NOT_READY, "disk unusable"},
      {VIEW_READ_LINE, ERR_FILE_NOT_FOUND, nullptr},
      {OPEN_ALT_LOAD_FILE, ERR_FILE_NOT_FOUND, "alt load file"},
      {OPEN_ALT_LOAD_FILE, ERR_WRITE_PROTECTED, "disk unusable"},
      {CREATE_ALT_SAVE_FILE, ERR_FILE_NOT_FOUND, "alt save file"},
      {CREATE_ALT_SAVE_FILE, ERR_INPUT_PAST_END, nullptr},
      // Elsewhere the code decides.
      {TERMINAL_LOOP_PRINTER, ERR_OUT_OF_PAPER, "out of paper"},
      {REDIAL_READ_REPLY, ERR_DEVICE_IO, "line error"},
      {WRITE_SCREENDUMP, ERR_DISK_FULL, "disk full"},
      {SITE_UNKNOWN, ERR_FILE_NOT_FOUND, nullptr},
  };
  TerminalSim s;
  for (const auto& c : cases) {
    const RecoveryRow* got = find_recovery_row(table(s), c.site, c.code);
    // Both sides become text first, so a missing row compares and prints as (none) and no string
    // is built from a null pointer.
    EXPECT_EQ(got ? std::string(got->name) : "(none)", c.row ? c.row : "(none)") << "site " << c.site << " code " << c.code;
  }
}

// One simulator serves all the codes on purpose of the last case: the media error before it leaves
// a text behind, so the empty result for a full disk shows that failure_reason overwrites
// status_text even when it has nothing to say.
TEST(Recovery, FailureReasons) {
  Sim s;
  struct {
    int code;
    const char* text;
  } cases[] = {{ERR_BAD_FILE_NUMBER, "Not a valid file name."}, {ERR_BAD_FILE_NAME, "Not a valid file name."}, {ERR_TOO_MANY_FILES, "Not a valid file name."},
               {ERR_FILE_NOT_FOUND, "File not found."},        {ERR_WRITE_PROTECTED, "Disk is write protected."}, {ERR_DISK_NOT_READY, "Check disk drive."},
               {ERR_MEDIA_ERROR, "Disk media error."},      {ERR_DISK_FULL, ""}};
  for (auto& c : cases) {
    failure_reason(s.prog, c.code);
    EXPECT_EQ(s.prog.st.terminal.status_text, c.text) << c.code;
  }
}

// Goes through run_terminal, which shows that the loop carries on after the alert and does not
// merely that recover() returns the right point.
TEST(Recovery, VanishedLineAlertsOnceAndTheUserCanStillLeave) {
  TerminalSim s;
  // Everything is queued beforehand, as the test regains control only when run_terminal returns.
  s.peer.fail_next_fetch(ERR_DEVICE_IO);
  s.peer.arrive("x");
  // The keys are dated a second ahead, which gives the loop time to meet the failed fetch before
  // the user asks to leave.
  s.keys.key(keycode::ALT_X, s.clock.now_ms() + 1000);
  s.keys.type("y", s.clock.now_ms() + 1000);
  EXPECT_EQ(s.run_terminal(), 0);
  EXPECT_TRUE(s.showed("<<>>"));
}

}  // namespace
}  // namespace vox
