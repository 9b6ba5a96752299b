#pragma once
// The 29 labelled defaults, their file and how they are applied.
#include <array>
#include <string>

namespace vox {

struct Program;

// The settings by number, in the order of the defaults file and the defaults editor.
namespace setting {
enum Number : int {
  BAUD_RATE = 1, PARITY, DATA_BITS, STOP_BITS, ECHO, MESSAGES,
  STRIP_1, REPLACE_1, STRIP_2, REPLACE_2, STRIP_3, REPLACE_3,
  PACING, LOGGED_DRIVE, MARGIN_WIDTH, SCREENDUMP_FILE, REDIAL_DELAY, CONNECT_PROMPT,
  LINE25_HELP, FOREGROUND, BACKGROUND, HIGH_INTENSITY, PRINT_PORT, PRINT_INIT, PRINT_WIDTH,
  COMM_PORT, COMM_INIT, MODEM_INIT, CR_SUBSTITUTE,
};
}  // namespace setting

struct Setting {
  std::string label;
  std::string value;
};

// Settings 1 to 29; index 0 is unused so that positions read as they are numbered.
struct SettingsTable {
  std::array<Setting, 30> items;
  Setting& at(int i) { return items.at(i); }
  const Setting& at(int i) const { return items.at(i); }
  std::string& value(int i) { return items.at(i).value; }
};

SettingsTable builtin_settings();

// The numeric value of a setting's text: leading blanks skipped, sign, digits and decimal
// point taken, a fraction rounded to the nearest integer, no leading number giving 0.
long numeric_value(const std::string& text);

// The text of the defaults file for a table (31 CR LF lines of quoted items).
std::string defaults_file_text(const SettingsTable& t);

enum class DefaultsParse { Ok, Empty, BadMarker, Damaged };
// Reads the defaults file's text into t (labels and values) and says what was wrong.
DefaultsParse parse_defaults_file(const std::string& text, SettingsTable& t);

void load_defaults(Program& p);
void rebuild_defaults(Program& p);
void reinitialize_defaults(Program& p);
void save_defaults(Program& p);
// This run's line from the command line over settings 1 to 4 as read or built, before they
// are applied: shown and edited as the defaults, written only when made permanent.
void apply_run_line(Program& p);
void apply_settings(Program& p);
void reset_line_to_defaults(Program& p);
void reset_options_to_defaults(Program& p);

}  // namespace vox
