// Alt-G, Alt-L and Alt-W: where files go and when typing sounds the margin alarm. Changes
// last until the program ends; the defaults editor is what makes them permanent.
#include <algorithm>
#include <string_view>

#include "core/console_io.h"
#include "core/constants.h"
#include "core/line_editor.h"
#include "core/program.h"
#include "core/settings.h"
#include "setup/setup_commands.h"

namespace vox {

namespace {

constexpr int GETDIR_BUFFER = 64;
constexpr int RC_SHORT_BUFFER = 63;

// "Current Directory is: [B:]\TELECOM": the directory from its first "\" on; the NUL that
// ends a path the user chose shows as a blank.
void show_working_directory(Program& p) {
  const std::string& dir = p.st.setup.working_directory;
  if (dir.empty()) return;
  std::string shown = dir.substr(std::min(dir.find('\\'), dir.size()));
  for (char& c : shown)
    if (c == '\0') c = ' ';
  print_line(p);
  print_line(p, "Current Directory is: [" + p.st.applied.logged_drive + "]" + shown);
}

}  // namespace

// The disk system reads the path up to its first NUL.
int change_dir(Program& p, const std::string& path) {
  return p.dev.files.chdir(std::string_view(path).substr(0, path.find('\0')));
}

int get_dir(Program& p, std::string& buffer, const std::string& drive) {
  if (buffer.size() < GETDIR_BUFFER) return RC_SHORT_BUFFER;
  // Drive numbers as the disk system counts them: "A" and "a" are 1, and 0 is the drive
  // names without one are on.
  if (drive.empty()) return DosFiles::RC_INVALID_DRIVE;
  const int code = static_cast<unsigned char>(drive[0]);
  const int number = code <= 'Z' ? code - 64 : code - 96;
  char letter;
  if (number == 0)
    letter = p.dev.files.current_drive();
  else if (number >= 1 && number <= 26)
    letter = static_cast<char>('A' + number - 1);
  else
    return DosFiles::RC_INVALID_DRIVE;
  std::string dir;
  const int rc = p.dev.files.getdir(letter, dir);
  if (rc != DosFiles::RC_OK) return rc;
  dir.push_back('\0');
  buffer.replace(0, dir.size(), dir);
  return rc;
}

void working_directory_command(Program& p) {
  ProgramState& s = p.st;
  beep(p);
  print_line(p, "=== SPECIFY DIRECTORY ===");
  s.setup.working_directory.clear();
  std::string buffer = std::string(GETDIR_BUFFER, ' ') + '\0';
  const int got = get_dir(p, buffer, s.applied.logged_drive);
  if (got != DosFiles::RC_OK) {
    print_line(p, "Return Code from GETDIR = " + number_text(got));
  } else {
    s.setup.working_directory = "\\" + buffer.substr(0, buffer.find('\0'));
    show_working_directory(p);
  }
  for (;;) {
    print(p, "New  Directory  Name:");
    s.terminal.input_max = 63;
    read_line(p);
    print_line(p);
    if (s.terminal.input_line.empty()) {
      beep(p);
      print_line(p, "===CANCELLED===");
      return;
    }
    if (s.terminal.input_line[0] == '\\') break;
    print_line(p, "Directory Name must begin with \\");
  }
  const std::string path = s.applied.logged_drive + s.terminal.input_line + '\0';
  const int rc = change_dir(p, path);
  if (rc == DosFiles::RC_OK) {
    s.setup.working_directory = path;
    show_working_directory(p);
    return;
  }
  if (rc == DosFiles::RC_PATH_NOT_FOUND) {
    beep(p);
    print_line(p, "PATH/DIRECTORY NOT FOUND");
  } else {
    print_line(p, "Invalid Return Code from CHDIR = " + number_text(rc));
  }
  beep(p);
  print_line(p, "===CANCELLED===");
}

void logged_drive_command(Program& p) {
  ProgramState& s = p.st;
  beep(p);
  print_line(p);
  print_line(p, "===SPECIFY LOGGED DRIVE===");
  print_line(p, "Current default for file specs: " + s.applied.logged_drive);
  print(p, "New default: ");
  s.terminal.input_max = 2;
  read_line(p);
  if (!s.terminal.input_line.empty()) s.applied.logged_drive = s.terminal.input_line.substr(0, 1) + ":";
  print_line(p);
  print_line(p, PROCEED_NOTICE);
}

void width_alarm_command(Program& p) {
  ProgramState& s = p.st;
  beep(p);
  print_line(p, "===SPECIFY WIDTH ALARM===");
  print_line(p, "Current setting for right margin:" + number_text(s.applied.margin_width));
  print(p, "New setting: ");
  s.terminal.input_max = 3;
  read_line(p);
  if (!s.terminal.input_line.empty()) s.applied.margin_width = static_cast<int>(numeric_value(s.terminal.input_line));
  print_line(p);
  print_line(p, PROCEED_NOTICE);
}

}  // namespace vox
