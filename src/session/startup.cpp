#include "session/startup.h"

#include "core/console_io.h"
#include "core/constants.h"
#include "core/failure.h"
#include "core/recovery.h"
#include "core/row25.h"
#include "core/settings.h"
#include "core/state_files.h"
#include "keys/function_keys.h"
#include "session/dispatch.h"
#include "session/received_display.h"
#include "session/terminal_loop.h"

namespace vox {

namespace {

// One entry per box row, 6 to 22; the drawing loop has the count 17 fixed, and text must fit the
// 36 columns between the borders.
const char* const NOTICE[17] = {
    "",
    " VOXLINE III is free software.",
    "",
    " You may use it, copy it and give",
    " copies away, unchanged or changed,",
    " as long as this notice goes with",
    " every copy and nobody is charged",
    " for the program itself.",
    "",
    " No contribution is asked for.",
    " Tell us what you would change:",
    " the project's issue tracker is",
    " the only address we keep.",
    "",
    " It comes with no warranty: keep",
    " copies of files that matter.",
    "",
};

// Entries 0 to 5 go above the dividing rule and 6 to 17 below it; the split is fixed in the
// drawing loops, so inserting a line means changing both.
const char* const TITLE_LINES[18] = {
    "     =====    VOXLINE III    =====",
    "        Version 3.0 for Linux",
    "",
    "       Communications Program for",
    "       The IBM Personal Computer",
    "",
    " PRESS: <Home>: For Command Summary",
    "       <Alt-E>:  If you cannot see",
    "                 your keyboard input",
    "   <Ctrl-Home>:    For Split - Screen",
    "                   Operation (Toggle)",
    "                   (cr) to clear line",
    "",
    " Built for an 80 x 25 terminal;",
    " keys without a terminal key: Ctrl-]",
    " Needs Linux with a UTF-8 terminal",
    "",
    "       The VOXLINE III developers",
};

// Where start-up goes on after a failure.
enum class Stage { Begin, LoadDefaults, RebuildSilently, Reinitialize, Title, KeyFile, Line, Loop };

}  // namespace

// Fills columns 1 to 38 and needs no loaded settings, so it can be on the screen before the
// defaults are read.
void draw_title_left(Program& p) {
  const std::string bars(4, glyph::H_DOUBLE);
  print_at(p, 1, 1, "   " + bars + "  VOXLINE  " + bars);
  print_at(p, 2, 1, "     communications for Linux");
  print_at(p, 5, 1, glyph::TL_DS + std::string(36, glyph::H_SINGLE) + glyph::TR_DS);
  for (int i = 0; i < 17; ++i) print_at(p, 6 + i, 1, glyph::V_DOUBLE + padded(NOTICE[i], 36) + glyph::V_DOUBLE);
  print_at(p, 23, 1, glyph::BL_DS + std::string(36, glyph::H_SINGLE) + glyph::BR_DS);
  print_at(p, 24, 1, " Written by the VOXLINE III developers");
  locate(p, 1, 1);
}

void draw_title_right(Program& p) {
  const std::string v(1, glyph::V_SINGLE);
  print_at(p, 3, 39, glyph::TL_SD + std::string(38, glyph::H_DOUBLE) + glyph::TR_SD);
  for (int i = 0; i < 6; ++i) print_at(p, 4 + i, 39, v + padded(TITLE_LINES[i], 38) + v);
  print_at(p, 10, 39, v + std::string(38, glyph::H_SINGLE) + v);
  // The offset is 5 here and 4 above because the rule takes row 10: entry 5 lands on row 9, entry
  // 6 on row 11, and entry 17 on row 22, just above the bottom border.
  for (int i = 6; i < 18; ++i) print_at(p, 5 + i, 39, v + padded(TITLE_LINES[i], 38) + v);
  print_at(p, 23, 39, glyph::BL_SD + std::string(38, glyph::H_DOUBLE) + glyph::BR_SD);
}

void keep_history(Program& p) {
  p.history.set_capacity(p.run.scrollback);
  p.dev.screen.keep_history(p.run.scrollback > 0 ? &p.history : nullptr);
}

namespace {

// The 40-character text covers columns 39 to 78 of row 1, the width of the right-hand box drawn
// below it.
void modem_notice(Program& p) {
  ProgramState& s = p.st;
  set_colors(p, s.applied.fg_color, s.applied.bg_color);
  p.dev.screen.set_border(s.applied.bg_color);
  locate(p, 1, 39);
  reverse_colors(p);
  print(p, "     MAKE SURE THAT YOUR MODEM IS ON    ");
  normal_colors(p);
}

void open_line_at_start(Program& p) {
  at_site(OPEN_LINE_AT_START, [&] {
    if (p.dev.line.is_open()) p.dev.line.close();
    p.dev.line.open(p.st.applied.comm_open_spec);
    // A console sends nothing of its own: a CR at open would stop a board's boot countdown.
    if (!p.run.quiet_open) p.dev.line.write_line(p.st.applied.modem_init);
  });
}

// Runs start-up from stage on into the terminal loop; `stage` tracks how far it got.
void run_from(Program& p, Stage& stage) {
  ProgramState& s = p.st;
  for (;;) {
    switch (stage) {
      case Stage::Begin:
        p.dev.screen.set_colors(7, 0);
        clear_screen(p);
        show_cursor(p, false);
        // A console's screen is the remote's from the first byte: no title to cover.
        if (!p.run.console) draw_title_left(p);
        close_all_files(p);
        // A save cut short (the program killed while it wrote) leaves a hidden temporary
        // beside the state file, of no use to anyone once its program is gone.
        if (state_files_kept(p))
          for (std::string_view name : {DEFAULTS_FILE, KEY_FILE, DIALING_DIRECTORY_FILE})
            state_files(p).remove_stale_temporaries(name);
        // Everything fresh but what the command line chose, which the run keeps whole.
        p.st = initial_state(p.run);
        p.received_display.reset();
        p.history_view.reset();
        keep_history(p);
        // The built-in modem tells a telnet host what the display understands.
        if (s.terminal.emulation != Emulation::Teletype) p.dev.line.set_terminal_type(ANSI_TERMINAL_TYPE);
        stage = Stage::LoadDefaults;
        break;
      case Stage::LoadDefaults:
        at_site(WRITE_DEFAULTS_FILE, [&] { load_defaults(p); });
        stage = Stage::Title;
        break;
      case Stage::RebuildSilently:
        at_site(WRITE_DEFAULTS_FILE, [&] { rebuild_defaults(p); });
        stage = Stage::Title;
        break;
      case Stage::Reinitialize:
        at_site(WRITE_DEFAULTS_FILE, [&] { reinitialize_defaults(p); });
        stage = Stage::Title;
        break;
      case Stage::Title:
        if (p.run.console) {
          set_colors(p, s.applied.fg_color, s.applied.bg_color);
          p.dev.screen.set_border(s.applied.bg_color);
          clear_screen(p);
          // Said once, before the remote's text: what is set now lasts for this run only.
          if (!state_files_kept(p)) print_line(p, "*** Settings are not saved: " + p.run.state_dir_problem);
        } else {
          modem_notice(p);
          draw_title_right(p);
        }
        stage = Stage::KeyFile;
        break;
      case Stage::KeyFile:
        at_site(LOAD_KEY_FILE, [&] { load_function_keys(p); });
        stage = Stage::Line;
        break;
      case Stage::Line:
        if (!p.run.console) {
          for (int r = 1; r <= 23; ++r) print_at(p, r, 1, std::string(38, ' '));
          print_at(p, 24, 1, std::string(41, ' '));
        }
        open_line_at_start(p);
        s.terminal.saved_row = s.terminal.saved_column = 1;
        at_site(STARTUP_ROW25, [&] { draw_help_line(p); });
        locate(p, 1, 1);
        show_cursor(p, true);
        if (!p.run.console) print_line(p, PROCEED_NOTICE);
        stage = Stage::Loop;
        break;
      case Stage::Loop:
        terminal_loop(p);
        return;
    }
  }
}

}  // namespace

int run_program(Program& p) {
  install_recovery_table(p);
  Stage stage = Stage::Begin;
  bool line_defaults_rebuilt = false;
  try {
    for (;;) {
      Resume r = guarded(p, [&] { run_from(p, stage); });
      const Stage failed_at = stage;  // run_from leaves it at the step that failed
      switch (r) {
        case Resume::StartupAtTitle:
          stage = Stage::RebuildSilently;
          break;
        case Resume::StartupRebuildDefaults:
          if (failed_at == Stage::Line) {
            // The line the command line asked for is the user's, not the file's fault:
            // rebuilding the file would not change it.
            const bool run_line = p.run.baud || p.run.parity || p.run.data_bits || p.run.stop_bits;
            if (line_defaults_rebuilt || run_line) {
              // Even the built-in parameters are refused: stop rather than start again
              // and again.
              beep(p);
              print_line(p);
              print_line(p, "*** The serial line cannot be opened.");
              if (!p.last_failure_detail.empty()) print_line(p, "*** " + p.last_failure_detail.substr(0, 75));
              leaving_sequence(p);
              p.exit_report = "the serial line cannot be opened: " + p.last_failure_detail;
              return 1;
            }
            line_defaults_rebuilt = true;
          }
          stage = Stage::Reinitialize;
          break;
        case Resume::StartupFromDefaults:
          stage = Stage::LoadDefaults;
          break;
        case Resume::StartupFromKeyFile:
          stage = Stage::KeyFile;
          break;
        default:
          stage = Stage::Loop;
          break;
      }
    }
  } catch (const ProgramExit& e) {
    p.exit_report = e.report;
    return e.status;
  }
}

}  // namespace vox
