// Alt-F: the 29 settings on one screen, edited in one pass, applied, optionally made
// permanent, and the line reopened with the new defaults.
#include <array>

#include "core/console_io.h"
#include "core/constants.h"
#include "core/failure.h"
#include "core/line_editor.h"
#include "core/recovery.h"
#include "core/row25.h"
#include "core/settings.h"
#include "setup/setup_commands.h"

namespace vox {

namespace {

constexpr int LABEL_TO_VALUE = 16;

// Settings up to the margin width fill the left column, the rest the right one.
constexpr int LAST_OF_LEFT_COLUMN = setting::MARGIN_WIDTH;

int place_row(int i) { return i <= LAST_OF_LEFT_COLUMN ? i + 4 : i - 11; }
int place_column(int i) { return i <= LAST_OF_LEFT_COLUMN ? 1 : 32; }
// Columns a value is blanked to, so that the rest of a longer earlier value disappears.
int value_width(int i) { return i < setting::MARGIN_WIDTH ? 12 : 30; }
// The longest answer a setting takes.
// The speed takes 7: every speed up to 4000000, 19200 and 115200 among them.
int answer_limit(int i) { return i == setting::BAUD_RATE ? 7 : i <= LAST_OF_LEFT_COLUMN ? 4 : 16; }

void blank_row(Program& p, int row) {
  locate(p, row, 1);
  print(p, BLANK_ROW);
  locate(p, row, 1);
}

// A control character shows as the letter 64 codes above it, highlighted, as at the prompts;
// printed raw it would move the cursor and wipe other settings (a stored CR, say).
void print_value(Program& p, const std::string& v) {
  if (v.empty()) {
    print(p, "''");
    return;
  }
  if (v == std::string(1, '\0')) {
    print(p, "0");
    return;
  }
  std::string plain;
  for (char c : v) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 32) {
      plain.push_back(c);
      continue;
    }
    print(p, plain);
    plain.clear();
    set_colors(p, p.st.applied.hi_color, p.st.applied.bg_color);
    print(p, chr(u + 64));
    normal_colors(p);
  }
  print(p, plain);
}

void display_pass(Program& p) {
  show_cursor(p, false);
  for (int i = 1; i <= SETTING_COUNT; ++i) {
    const Setting& s = p.settings.at(i);
    locate(p, place_row(i), place_column(i));
    print(p, s.label);
    locate(p, place_row(i), place_column(i) + LABEL_TO_VALUE);
    print_value(p, s.value);
    const int pad = value_width(i) - static_cast<int>(s.value.size());
    if (pad > 0) print(p, std::string(pad, ' '));
  }
  show_cursor(p, true);
}

// One pass over the settings into new_values. ESC stops the pass.
void editing_pass(Program& p, std::array<std::string, SETTING_COUNT + 1>& new_values) {
  ProgramState& s = p.st;
  for (int i = 1; i <= SETTING_COUNT; ++i) new_values[i] = p.settings.value(i);
  locate(p, 21, 1);
  reverse_colors(p);
  print(p, std::string(" Enter ") + std::string(ENTER_GLYPH) + " to leave unchanged - <space>" +
               std::string(ENTER_GLYPH) + " for 'null' value - <ESC>" + std::string(ENTER_GLYPH) +
               " to quit ");
  print_line(p);
  normal_colors(p);
  print(p, "*** Enter new values");
  for (int i = 1; i <= SETTING_COUNT; ++i) {
    const std::string& v = p.settings.value(i);
    locate(p, place_row(i), place_column(i) + LABEL_TO_VALUE + 1 + (v.empty() ? 2 : static_cast<int>(v.size())));
    s.terminal.input_max = answer_limit(i);
    read_line(p);
    if (s.terminal.input_line == std::string(1, ESC)) {
      print(p, "\x1d\x1d  ");  // the echoed ESC and the blank before it
      return;
    }
    if (s.terminal.input_cancelled) return;
    if (s.terminal.input_line.empty()) continue;
    new_values[i] = s.terminal.input_line == " " ? std::string() : s.terminal.input_line;
  }
}

// From the display of the settings to the reopened line. Returns normally once the edit is cancelled or the line is reopened; a
// rejected reopen comes back through the recovery to the display pass.
void edit_from_display(Program& p) {
  ProgramState& s = p.st;
  std::array<std::string, SETTING_COUNT + 1> new_values;
  for (;;) {
    display_pass(p);
    if (s.setup.reopen_after_apply) break;
    editing_pass(p, new_values);
    // Esc (--esc cancel) leaves the editor as a "no" does.
    const bool left = s.terminal.input_cancelled;
    blank_row(p, 22);
    std::string ok = "N";
    if (!left) {
      print(p, "*** New values ok (y/n)?");
      ok = answer_key(p);
      print_line(p);
    }
    if (ok == "N") {
      blank_row(p, 22);
      blank_row(p, 21);
      print_line(p, "(Default Routine Cancelled)");
      return;
    }
    for (int i = 1; i <= SETTING_COUNT; ++i) p.settings.value(i) = new_values[i];
    s.setup.reopen_after_apply = true;
    blank_row(p, 22);
    print(p, "*** Make these changes permanent (y/n)?");
    const std::string permanent = answer_key(p);
    print(p, " ...wait");
    if (permanent == "Y")
      at_site(DEFAULTS_EDITOR, [&] { save_defaults(p); });
    else
      apply_settings(p);
  }
  reset_line_to_defaults(p);
  at_site(REOPEN_LINE_DEFAULTS, [&] {
    p.dev.line.close();
    p.dev.line.open(s.applied.comm_open_spec);
  });
  blank_row(p, 22);
  blank_row(p, 21);
}

// The line refuses the defaults the editor applied: the editor shows them again.
Resume defaults_line_refused(Program& p, const Fault&) {
  beep(p);
  locate(p, 22, 1);
  print(p, BLANK_ROW);
  locate(p, 22, 31);
  print(p, "*** Invalid communications parameters. Try again.");
  p.st.setup.reopen_after_apply = false;
  return Resume::DefaultsEditorDisplay;
}

// The printer out of paper keeps its own row.
constexpr RecoveryRow SETUP_ROWS[] = {
    {"defaults editor line", REOPEN_LINE_DEFAULTS, every_code_but({ERR_OUT_OF_PAPER}), defaults_line_refused},
};

}  // namespace

std::span<const RecoveryRow> setup_recovery_rows() { return SETUP_ROWS; }

void defaults_editor(Program& p) {
  ProgramState& s = p.st;
  // The line as it was: if the user leaves with parameters the line refused, it goes back to
  // these rather than staying closed under a terminal that reads from it.
  const std::string working_spec = s.applied.comm_open_spec;
  clear_screen(p);
  beep(p);
  print_line(p, "===SET NEW DEFAULTS===");
  print_line(p);
  locate(p, 3, 1);
  reverse_colors(p);
  print(p, " Present program defaults:" + std::string(53, ' '));
  normal_colors(p);
  s.setup.reopen_after_apply = false;
  for (;;) {
    const Resume r = guarded(p, [&] { edit_from_display(p); });
    if (r == Resume::None) break;
    if (r != Resume::DefaultsEditorDisplay) pass_on(r);
  }
  if (!p.dev.line.is_open() && !working_spec.empty()) {
    s.applied.comm_open_spec = working_spec;
    at_site(DEFAULTS_EDITOR, [&] { p.dev.line.open(s.applied.comm_open_spec); });
    print_line(p, "*** Previous communications parameters still in effect.");
  }
  set_colors(p, s.applied.fg_color, s.applied.bg_color);
  p.dev.screen.set_border(s.applied.bg_color);
  print_line(p, PROCEED_NOTICE);
  refresh_row25(p);
}

}  // namespace vox
