#pragma once
// The 29 labelled defaults, their file and how they are applied.
#include <array>
#include <string>

namespace vox {

struct Program;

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
