/*
 * Collects a typed line key by key into terminal.input_line and echoes it. read_line empties the
 * line and hands over to continue_line, which loops on wait_key until CR or a cancelling Esc;
 * input_cancelled tells the two endings apart.
 */
#include "core/line_editor.h"

#include "core/console_io.h"
#include "core/constants.h"
#include "core/program.h"

namespace vox {

void show_input_text(Program& p, std::string_view text) {
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Code 1 shows as 65, an A; 27 is exempt and prints as itself.
    if (u > 31 || u == 27) {
      print(p, std::string(1, c));
    } else {
      hi_colors(p);
      print(p, chr(u + 64));
      normal_colors(p);
    }
  }
}

void continue_line(Program& p) {
  ProgramState& s = p.st;
  s.terminal.input_cancelled = false;
  for (;;) {
    std::string key = wait_key(p);
    if (key.size() == 1 && key[0] == CR) return;
    if (p.run.esc_cancels && key == std::string(1, ESC)) {
      // Esc leaves the prompt: no answer, as an empty line gives.
      s.terminal.input_line.clear();
      s.terminal.input_cancelled = true;
      return;
    }
    if (key.size() == 1 && key[0] == BS) {
      if (s.terminal.input_line.empty()) {
        beep(p);
      } else {
        print(p, ERASE_LEFT);
        s.terminal.input_line.pop_back();
      }
      continue;
    }
    // Tested after CR, Esc and backspace, so a full line can still be ended, cancelled or
    // shortened.
    if (static_cast<int>(s.terminal.input_line.size()) >= s.terminal.input_max) {
      beep(p);
      continue;
    }
    char c;
    if (key.size() == 2) {
      if (key[0] != 0 || key[1] != keycode::NUL_KEY) {
        beep(p);
        continue;
      }
      c = 0;  // the NUL key
    } else {
      c = key[0];
    }
    show_input_text(p, std::string(1, c));
    // A typed CR ends the line, so the substitute is how one gets into the text; the screen keeps
    // the character as typed.
    if (!s.applied.cr_substitute.empty() && c == s.applied.cr_substitute[0])
      s.terminal.input_line.push_back(CR);
    else
      s.terminal.input_line.push_back(c);
  }
}

void read_line(Program& p) {
  p.st.terminal.input_line.clear();
  if (p.st.terminal.input_max == 0) p.st.terminal.input_max = 255;
  continue_line(p);
}

void upper_case_input(Program& p) { p.st.terminal.input_line = upper(p.st.terminal.input_line); }

}  // namespace vox
