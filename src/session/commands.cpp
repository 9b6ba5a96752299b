/*
 * Carries out terminal commands on the one Program they all share: they flip flags in
 * p.st.terminal, work the printer and the line through p.dev, and answer on the screen.
 * dispatch_key saves the cursor before it runs a command, which is why the command summary can
 * draw over the screen and then simply restore it. Printer switching, breaks and DTR/RTS calls run
 * inside at_site, each under its own site constant. The split-screen toggle and its input routine
 * work together through split_screen_on, split_line and split_column. Leaving the program is done
 * by throwing ProgramExit, not by a return value.
 */
#include "session/commands.h"

#include "core/console_io.h"
#include "core/constants.h"
#include "core/failure.h"
#include "core/open_files.h"
#include "core/printer_io.h"
#include "core/recovery.h"
#include "core/row25.h"

namespace vox {

namespace {

// One entry per window row, drawn by command_summary in this order on rows 4 to 23. The first is
// padded to 36 columns, not 38, because a blank and an arrow glyph go before it; longer text would
// push the right border out.
const char* const SUMMARY[20] = {
    " PrtSc Print Screen Contents",
    " ^PrtSc Continuous Printout (^PgUp)",
    " XMODEM '=x'  Pacing '=p'  Binary '=b'",
    " Shft-TAB  Set/Clear Temp Alt Keys",
    " Alt-C  Clearscreen   Alt-D  Dial Nmbr",
    " Alt-E  Echo Toggle   Alt-F  Defaults",
    " Alt-G  Get a New Subdirectory",
    " Alt-H  Hang up (Disconnect)",
    " Alt-I  Set Alt-1/0 from file",
    " Alt-K  Set/Clear Func Keys (Alt-J)",
    " Alt-L  Change Default Drive",
    " Alt-M  Messages     Alt-P  Com Parms",
    " Alt-Q  Redial Nmbr  Alt-R  Recv File",
    " Alt-S  Screendump   Alt-T  Xmit File",
    " Alt-U  Unload Alt-1/0 to file",
    " Alt-V  View a File & Show Free Space",
    " Alt-W  Set Mrgin Width Alarm",
    " Alt-X  eXit to DOS",
    " Alt-Y  Delete a File    Alt-Z  Time",
    "Ctrl-End = Send Sustained Break Signal",
};

void proceed(Program& p) { print_line(p, PROCEED_NOTICE); }

}  // namespace

void toggle_echo(Program& p) {
  beep(p);
  print_line(p);
  // Flipped before the notice is printed, so the notice names the new state.
  p.st.terminal.echo_on = !p.st.terminal.echo_on;
  print_line(p, p.st.terminal.echo_on ? "===ECHO ON===" : "===ECHO OFF===");
}

void toggle_messages(Program& p) {
  beep(p);
  print_line(p);
  p.st.terminal.messages_on = !p.st.terminal.messages_on;
  print_line(p, p.st.terminal.messages_on ? "===MESSAGES ON===" : "===MESSAGES OFF===");
}

void toggle_printout(Program& p) {
  ProgramState& s = p.st;
  beep(p);
  print_line(p);
  at_site(PRINTOUT_SWITCH, [&] {
    if (!s.terminal.printout_on) {
      // Set and announced before the printer is touched, so the flag is already on if opening or
      // writing fails.
      s.terminal.printout_on = true;
      print_line(p, "===PRINTOUT ON===");
      printer_call([&] {
        // Closing first makes the open start afresh with the applied port, whatever was open
        // before.
        p.dev.printer.close();
        p.dev.printer.open(s.applied.print_port);
        p.dev.printer.write(s.applied.print_init);
      });
    } else {
      s.terminal.printout_on = false;
      printer_call([&] { p.dev.printer.close(); });
      print_line(p, "===PRINTOUT OFF===");
      restore_printer(p);
    }
  });
}

void clear_screen_command(Program& p) {
  print(p, "\f\r");
  refresh_row25(p);
}

void send_break_command(Program& p) {
  at_site(SEND_BREAK, [&] { p.dev.line.send_break(p.st.applied.control_port); });
}

namespace {
// A quarter second in timer ticks; the pause counts whole ticks, so DTR is down for about
// 0.3 s: long enough for a board's reset circuit, short enough to feel immediate.
constexpr double DTR_PULSE_TICKS = 0.25 * TICKS_PER_SECOND;
const char* on_off(bool on) { return on ? "ON" : "OFF"; }
}  // namespace

void line_signals_command(Program& p) {
  beep(p);
  print_line(p);
  // Stays empty both for a closed line and for one that reports no control lines; the two get the
  // same answer.
  std::optional<ControlLines> lines;
  if (p.dev.line.is_open()) lines = at_site(LINE_SIGNALS, [&] { return p.dev.line.control_lines(); });
  if (!lines) {
    print_line(p, "===THIS LINE HAS NO DTR OR RTS===");
    return;
  }
  std::string prompt = std::string("DTR ") + on_off(lines->dtr);
  if (lines->has_rts) prompt += std::string(", RTS ") + on_off(lines->rts);
  prompt += lines->has_rts ? "  D=DTR R=RTS P=pulse DTR " : "  D=DTR P=pulse DTR ";
  print(p, prompt);
  const std::string key = upper(wait_key(p));
  print_line(p);
  // Starts as a copy of what was read, so changing one signal sends the other back as it was.
  ControlLines want = *lines;
  // Captures want by reference: each call sends its value at that moment, which lets the pulse
  // call it twice.
  auto apply = [&] { at_site(LINE_SIGNALS, [&] { p.dev.line.set_control_lines(want); }); };
  if (key == "D") {
    want.dtr = !want.dtr;
    apply();
    print_line(p, std::string("===DTR ") + on_off(want.dtr) + "===");
  } else if (key == "R" && lines->has_rts) {
    want.rts = !want.rts;
    apply();
    print_line(p, std::string("===RTS ") + on_off(want.rts) + "===");
  } else if (key == "P") {
    // A pulse ends with DTR up even if it was down before; RTS keeps the state that was read.
    want.dtr = false;
    apply();
    pause_ticks(p, DTR_PULSE_TICKS);
    want.dtr = true;
    apply();
    print_line(p, "===DTR PULSED===");
  }
}

namespace {
// 12345678 as "12,345,678".
std::string grouped(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three: 12345678 gets one at
    // i = 2 (6 left) and i = 5 (3 left). The i > 0 test keeps 123456 from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}
}  // namespace

void line_counts_command(Program& p) {
  ProgramState& s = p.st;
  const std::string counts = " RX " + grouped(p.dev.line.received_count()) + "  TX " +
                             grouped(p.dev.line.sent_count()) + " bytes";
  // Shown in the status line's place until row 25 is next drawn; a running capture's
  // status text stays as it was for the command that draws it again.
  const std::string kept = s.terminal.status_text;
  // show_status is given no text, so the counts reach it through status_text; kept has to be a
  // real copy, since a reference would change here too.
  s.terminal.status_text = counts;
  show_status(p);
  s.terminal.status_text = kept;
}

void command_summary(Program& p) {
  // The window is 40 columns wide, 38 between borders, so it covers columns 39 to 78 and leaves
  // row 25 alone.
  auto row = [&](int r, const std::string& text) {
    locate(p, r, 39);
    print(p, text);
  };
  const std::string v(1, glyph::V_SINGLE);
  row(1, glyph::TL_SD + std::string(38, glyph::H_DOUBLE) + glyph::TR_SD);
  row(2, v + "  ===VOXLINE III  COMMAND SUMMARY===  " + v);
  row(3, glyph::TEE_L + std::string(38, glyph::H_SINGLE) + glyph::TEE_R);
  row(4, v + " " + chr(24) + padded(SUMMARY[0], 36) + v);
  for (int i = 1; i < 20; ++i) row(4 + i, v + padded(SUMMARY[i], 38) + v);
  row(24, glyph::BL_SD + std::string(38, glyph::H_DOUBLE) + glyph::BR_SD);
  restore_cursor(p);
}

void exit_command(Program& p) {
  beep(p);
  clear_screen(p);
  print_line(p, "===EXIT TO DOS===");
  print_line(p);
  print_line(p, "WARNING!  If you proceed you will terminate the program.");
  print(p, "Do you want to do this (y/n)?");
  // Any key but Y, in either case, counts as a refusal.
  if (upper(wait_key(p)) == "Y") {
    // Has to come before the throw, as nothing below it in this function runs once ProgramExit is
    // on its way.
    leaving_sequence(p);
    throw ProgramExit{0, {}};
  }
  print_line(p);
  proceed(p);
}

void toggle_split_screen(Program& p) {
  ProgramState& s = p.st;
  if (!s.terminal.split_screen_on) {
    beep(p);
    s.terminal.split_screen_on = true;
    print_line(p);
    print(p, "===Split Screen Operation On");
    // Keeps the place just after the notice before the cursor moves down to the input row.
    save_cursor(p);
    locate(p, 25, 1);
    print_line(p, BLANK_ROW);
    locate(p, 25, 1);
    show_cursor(p, true);
    return;
  }
  s.terminal.split_screen_on = false;
  // Text typed but not yet entered is dropped, not sent.
  s.terminal.split_line.clear();
  restore_cursor(p);
  show_cursor(p, true);
  print(p, "\r\r");
  print(p, "===Split Screen Operation Off");
  beep(p);
  print(p, "\r");
  // Saved again after the notice, so redrawing row 25 does not lose the place where text goes on.
  save_cursor(p);
  locate(p, 25, 1);
  show_cursor(p, false);
  print_line(p, BLANK_ROW);
  draw_help_line(p);
  restore_cursor(p);
  show_cursor(p, true);
}

bool split_screen_input(Program& p) {
  ProgramState& s = p.st;
  // A reference, not a copy: once Enter stores the whole line in key_text, k reads as that line
  // too.
  const std::string& k = s.terminal.key_text;
  if (k == "\r") {
    // Enter on an empty line still returns true, with just the mapped Enter text to send.
    s.terminal.key_text = s.terminal.split_line + p.run.maps.enter();
    s.terminal.split_line.clear();
    locate(p, 25, 1);
    show_cursor(p, false);
    print(p, BLANK_ROW);
    return true;
  }
  if (k == "\x1b") {
    s.terminal.split_line.clear();
    locate(p, 25, 1);
    show_cursor(p, false);
    print(p, BLANK_ROW);
    s.terminal.split_column = 1;
    locate(p, 25, 1);
    show_cursor(p, true);
    return false;
  }
  if (k.size() == 1 && k[0] == BS) {
    if (s.terminal.split_column > 1) {
      // The column and the text length are tracked apart, so the text is checked too: pop_back on
      // an empty string is undefined.
      if (!s.terminal.split_line.empty()) s.terminal.split_line.pop_back();
      --s.terminal.split_column;
      print(p, ERASE_LEFT);
      locate(p, 25, s.terminal.split_column);
      show_cursor(p, true);
    }
    return false;
  }
  locate(p, 25, s.terminal.split_column < 1 ? 1 : s.terminal.split_column);
  show_cursor(p, true);
  print(p, k);
  s.terminal.split_line += k;
  // Column 79 is the last one used: after a character there the count reaches 80 and goes back to
  // 1. Only the display wraps; split_line keeps growing and is sent whole.
  if (++s.terminal.split_column > 79) s.terminal.split_column = 1;
  return false;
}

}  // namespace vox
