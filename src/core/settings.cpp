#include "core/settings.h"

#include <cmath>
#include <cstdlib>

#include "core/console_io.h"
#include "core/constants.h"
#include "core/failure.h"
#include "core/line_control.h"
#include "core/numbers.h"
#include "core/program.h"
#include "core/recovery.h"
#include "core/state_files.h"
#include "platform/files/text_items.h"

namespace vox {

SettingsTable builtin_settings() {
  // Row i - 1 becomes setting i, so the rows must stay in the order of setting::Number; nothing
  // else ties a value to its number.
  static const char* const table[SETTING_COUNT][2] = {
      {"Baud rate", "300"},      {"Parity", "E"},           {"Data bits", "7"},
      {"Stop bits", "1"},        {"Echo", "N"},             {"Messages", "N"},
      {"Strip #1", "0"},         {"Replace #1", "0"},       {"Strip #2", "0"},
      {"Replace #2", "0"},       {"Strip #3", "0"},         {"Replace #3", "0"},
      {"Pacing p=", ""},         {"Logged drive", "B:"},    {"Margin width", "70"},
      {"Screendump file", "B:SCRNDUMP.VXL"},                {"Redial delay", "20"},
      {"Connect prompt", "CONNECT"},                        {"Line 25 help", "Y"},
      {"Foreground", "7"},       {"Background", "0"},       {"High inten.", "15"},
      {"Print port", "LPT1:"},   {"Print init.", ""},       {"Print width", "80"},
      {"Comm. port", "COM1:"},   {"Comm. init.", ",CS,DS"}, {"Modem init.", ""},
      {"C/R subst.", "}"},
  };
  SettingsTable t;
  for (int i = 1; i <= SETTING_COUNT; ++i) t.at(i) = {table[i - 1][0], table[i - 1][1]};
  return t;
}

long numeric_value(const std::string& text) {
  double v = leading_number(text);
  // The limits keep the rounded value within a 32-bit long and let callers cast it to int:
  // "99999999999" gives 1000000000.
  if (v > 1e9) v = 1e9;
  if (v < -1e9) v = -1e9;
  return round_half_away(v);
}

std::string defaults_file_text(const SettingsTable& t) {
  std::string out = quoted_items_line({std::string(DEFAULTS_MARKER)});
  for (int i = 1; i <= SETTING_COUNT; ++i) out += quoted_items_line({t.at(i).label, t.at(i).value});
  // The marker is repeated at the end so that the parser can tell a file cut short from a whole
  // one.
  out += quoted_items_line({std::string(DEFAULTS_MARKER)});
  return out;
}

// A file in exactly the form defaults_file_text writes: one "label","value" line per
// setting between the two marker lines. Read by that form, a value ends only where its
// line's closing quote and the next line's opening quote meet, so a value's own quote
// before a comma or a CR (the C/R substitute) stays in it, as the general item rules
// cannot tell. False for any other form, which the general rules then read.
static bool read_written_form(const std::string& text, SettingsTable& read) {
  const std::string marker_line = quoted_items_line({std::string(DEFAULTS_MARKER)});
  const std::string end_of_last = "\"\r\n" + marker_line;
  if (text.compare(0, marker_line.size(), marker_line) != 0) return false;
  size_t pos = marker_line.size();
  for (int i = 1; i <= SETTING_COUNT; ++i) {
    // pos stands on the opening quote of the setting's line at the start of each round.
    if (pos >= text.size() || text[pos] != '"') return false;
    const size_t label_end = text.find("\",\"", pos + 1);
    const size_t line_end = text.find("\r\n", pos);
    // A separator found beyond this line's end belongs to a later line. When no line end is found,
    // npos is the largest value and the test passes, leaving the search for the value's end to
    // fail.
    if (label_end == std::string::npos || label_end > line_end) return false;
    const size_t value_at = label_end + 3;
    // The last value has no setting after it, so the whole closing marker line must follow its
    // quote. A value of one quote, written as three quotes in a row after the comma, is read back
    // as that quote.
    const size_t value_end =
        i < SETTING_COUNT ? text.find("\"\r\n\"", value_at) : text.find(end_of_last, value_at);
    if (value_end == std::string::npos) return false;
    read.at(i).label = text.substr(pos + 1, label_end - pos - 1);
    read.at(i).value = text.substr(value_at, value_end - value_at);
    // Skips the closing quote, CR and LF, which puts pos on the next line's opening quote.
    pos = value_end + 3;
  }
  return true;
}

DefaultsParse parse_defaults_file(const std::string& text, SettingsTable& t) {
  {
    // A failed match may already have overwritten some settings, so it works on a copy of its own
    // and the general reading below starts again from t.
    SettingsTable read = t;
    if (read_written_form(text, read)) {
      t = read;
      return DefaultsParse::Ok;
    }
  }
  TextItemReader r(text);
  std::string item;
  if (!r.next(item)) return DefaultsParse::Empty;
  if (item != DEFAULTS_MARKER) return DefaultsParse::BadMarker;
  // t is replaced only after the closing marker has been seen; a damaged file leaves it as it was.
  SettingsTable read = t;
  for (int i = 1; i <= SETTING_COUNT; ++i) {
    if (!r.next(read.at(i).label) || !r.next(read.at(i).value)) return DefaultsParse::Damaged;
  }
  if (!r.next(item) || item != DEFAULTS_MARKER) return DefaultsParse::Damaged;
  t = read;
  return DefaultsParse::Ok;
}

void load_defaults(Program& p) {
  // A console makes no state files until asked to: the built-in values serve, and Alt-F
  // writes the file when told to make them permanent.
  auto console_builtins = [&] {
    p.settings = builtin_settings();
    apply_run_line(p);
    apply_settings(p);
  };
  if (!state_files_kept(p)) return console_builtins();
  std::string text;
  try {
    text = at_site(OPEN_DEFAULTS_FILE, [&] { return state_files(p).read_all(DEFAULTS_FILE); });
  } catch (const DeviceError& e) {
    if (e.code() != ERR_FILE_NOT_FOUND) throw;
    if (p.run.console) return console_builtins();
    rebuild_defaults(p);  // a first run: no message
    return;
  }
  switch (parse_defaults_file(text, p.settings)) {
    case DefaultsParse::Empty:
      rebuild_defaults(p);
      return;
    case DefaultsParse::BadMarker:
    case DefaultsParse::Damaged:
      reinitialize_defaults(p);
      return;
    case DefaultsParse::Ok:
      apply_run_line(p);
      apply_settings(p);
      return;
  }
}

void reinitialize_defaults(Program& p) {
  beep(p);
  print_line(p, "*** Re-initializing Default File ***");
  // Start-up blanks this part of the screen a moment later: hold the message long enough
  // to be read.
  pause_ticks(p, 18);
  try {
    state_files(p).remove(DEFAULTS_FILE);
  } catch (const DeviceError& e) {
    if (e.code() != ERR_FILE_NOT_FOUND) throw;
  }
  rebuild_defaults(p);
}

void rebuild_defaults(Program& p) {
  // The file gets the built-in values; the run's line goes over them only once written.
  p.settings = builtin_settings();
  state_files(p).write_atomic(DEFAULTS_FILE, defaults_file_text(p.settings));
  apply_run_line(p);
  apply_settings(p);
}

void apply_run_line(Program& p) {
  const RunOptions& r = p.run;
  if (r.baud) p.settings.value(setting::BAUD_RATE) = *r.baud;
  if (r.parity) p.settings.value(setting::PARITY) = *r.parity;
  if (r.data_bits) p.settings.value(setting::DATA_BITS) = *r.data_bits;
  if (r.stop_bits) p.settings.value(setting::STOP_BITS) = *r.stop_bits;
}

void save_defaults(Program& p) {
  // A run that keeps no state files still uses the new values for the session; the
  // failure to keep them follows.
  if (!state_files_kept(p)) apply_settings(p);
  state_files(p).write_atomic(DEFAULTS_FILE, defaults_file_text(p.settings));
  apply_settings(p);
}

// A strip or replace setting: a character code 0 to 255. Anything else, and 0 itself, is
// stored back as "0".
static int character_code(std::string& v) {
  // "13" gives 13 and keeps its text, while "300" and "-5" both give 0 and become "0".
  long n = numeric_value(v);
  if (n < 0 || n > 255) n = 0;
  if (n == 0) v = "0";
  return static_cast<int>(n);
}

// Speed, parity, data bits and stop bits as the settings give them.
static void line_parameters_from_settings(Program& p) {
  p.st.applied.baud_rate = p.settings.value(setting::BAUD_RATE);
  p.st.applied.parity = p.settings.value(setting::PARITY);
  p.st.applied.data_bits = p.settings.value(setting::DATA_BITS);
  p.st.applied.stop_bits = p.settings.value(setting::STOP_BITS);
}

// Only "Y" or "y" turns the flag on; any other text, empty included, is stored back as "N".
static void yes_no(std::string& v, bool& flag) {
  v = upper(v);
  flag = v == "Y";
  if (!flag) v = "N";
}

// The corrections are made through references into p.settings, so the table shows what is in force
// and a later save writes it.
void apply_settings(Program& p) {
  ProgramState& s = p.st;
  SettingsTable& t = p.settings;
  line_parameters_from_settings(p);
  yes_no(t.value(setting::ECHO), s.applied.default_echo);
  yes_no(t.value(setting::MESSAGES), s.applied.default_messages);
  s.applied.default_strip_count = 0;
  for (int k = 0; k < 3; ++k) {
    // Strip and replace settings alternate in the numbering: strip codes are settings 7, 9 and 11,
    // their replacements 8, 10 and 12.
    const int n = character_code(t.value(setting::STRIP_1 + 2 * k));
    s.applied.default_strip_chars[k] = chr(n);
    if (n != 0) ++s.applied.default_strip_count;
  }
  for (int k = 0; k < 3; ++k) {
    const int n = character_code(t.value(setting::REPLACE_1 + 2 * k));
    // Code 0 becomes an empty replacement, not a NUL character.
    s.applied.default_replace_chars[k] = n == 0 ? "" : chr(n);
  }
  s.applied.default_pacing_option = t.value(setting::PACING).empty() ? "" : "=P" + t.value(setting::PACING);
  std::string& drive = t.value(setting::LOGGED_DRIVE);
  // Only the first character counts: "C:\DATA" becomes "C:", and an empty setting becomes ":".
  drive = (drive.empty() ? "" : drive.substr(0, 1)) + ":";
  s.applied.logged_drive = drive;
  s.applied.margin_width = static_cast<int>(numeric_value(t.value(setting::MARGIN_WIDTH)));
  s.applied.screendump_file = t.value(setting::SCREENDUMP_FILE);
  s.applied.redial_delay = static_cast<int>(numeric_value(t.value(setting::REDIAL_DELAY)));
  t.value(setting::CONNECT_PROMPT) = upper(t.value(setting::CONNECT_PROMPT));
  s.applied.connect_prompt = t.value(setting::CONNECT_PROMPT);
  t.value(setting::LINE25_HELP) = upper(t.value(setting::LINE25_HELP));
  // The opposite rule to yes_no: anything but "N" leaves the help line on, and the text is not
  // replaced.
  s.applied.line25_help_on = t.value(setting::LINE25_HELP) != "N";
  s.applied.fg_color = static_cast<int>(numeric_value(t.value(setting::FOREGROUND)));
  s.applied.bg_color = static_cast<int>(numeric_value(t.value(setting::BACKGROUND)));
  s.applied.hi_color = static_cast<int>(numeric_value(t.value(setting::HIGH_INTENSITY)));
  s.applied.print_port = t.value(setting::PRINT_PORT);
  s.applied.print_init = t.value(setting::PRINT_INIT);
  // A printer failure need not stop the rest: when the recovery answers AfterPrinterWidth, work
  // goes on with the communications settings below. Any other point lies outside this function and
  // is thrown outward.
  Resume r = guarded(p, [&] {
    at_site(SET_PRINTER_WIDTH,
            [&] { p.dev.printer.set_width(s.applied.print_port, static_cast<int>(numeric_value(t.value(setting::PRINT_WIDTH)))); });
  });
  if (r != Resume::None && r != Resume::AfterPrinterWidth) pass_on(r);
  s.applied.comm_port = t.value(setting::COMM_PORT);
  // Exactly "COM1:" selects 1; every other text selects 2.
  s.applied.control_port = s.applied.comm_port == "COM1:" ? 1 : 2;
  s.applied.comm_init = t.value(setting::COMM_INIT);
  // line_spec works from s, so the fields above must be stored before this call.
  s.applied.default_comm_spec = line_spec(s);
  s.applied.modem_init = t.value(setting::MODEM_INIT);
  s.applied.cr_substitute = t.value(setting::CR_SUBSTITUTE).substr(0, 1);
  reset_line_to_defaults(p);
}

// Changes state only: a line that is already open keeps its parameters until it is reopened with
// comm_open_spec.
void reset_line_to_defaults(Program& p) {
  ProgramState& s = p.st;
  s.applied.comm_open_spec = s.applied.default_comm_spec;
  // The line's parameters as last chosen are the defaults again (the redial's wait after
  // dialing is timed by the speed).
  line_parameters_from_settings(p);
  reset_options_to_defaults(p);
}

// Leaves the line's parameters and open specification alone, so manual dialing can restore these
// options while keeping a line that was just changed.
void reset_options_to_defaults(Program& p) {
  ProgramState& s = p.st;
  s.terminal.echo_on = s.applied.default_echo;
  s.terminal.messages_on = s.applied.default_messages;
  s.applied.strip_count = s.applied.default_strip_count;
  s.applied.strip_chars = s.applied.default_strip_chars;
  s.applied.replace_chars = s.applied.default_replace_chars;
  s.applied.pacing_option = s.applied.default_pacing_option;
}

}  // namespace vox
