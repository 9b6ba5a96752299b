#include "keys/function_keys.h"

#include <cstdint>

#include "core/console_io.h"
#include "core/constants.h"
#include "core/failure.h"
#include "core/line_editor.h"
#include "core/open_files.h"
#include "core/program.h"
#include "core/programmable_keys.h"
#include "core/row25.h"
#include "core/state_files.h"

namespace vox {

namespace {

constexpr int SHOWN_TEXT = 33;  // text columns of a directory row

const char* const PAGE_LABEL[4] = {"Func", " Alt", "Shft", "Ctrl"};

std::string header_record() {
  std::string r(DEFAULTS_MARKER);
  r.resize(RECORD_SIZE, ' ');
  return r;
}

std::string fresh_key_file() {
  std::string data = header_record();
  for (int s = 1; s <= FUNCTION_KEYS; ++s) data += key_record({});
  return data;
}

// Record n (from 1) of the file's bytes; what lies past the end reads as NULs, as it
// does from a random-access file.
std::string record_of(const std::string& data, int n) {
  std::size_t at = static_cast<std::size_t>(n - 1) * RECORD_SIZE;
  std::string r = at < data.size() ? data.substr(at, RECORD_SIZE) : std::string();
  r.resize(RECORD_SIZE, '\0');
  return r;
}

// The stored length of a key record. A damaged file may hold anything here: above the
// field's size the whole field counts, and a negative length counts as an empty key
// rather than ending the program.
int stored_length(const std::string& record) {
  auto lo = static_cast<unsigned char>(record[KEY_TEXT_SIZE]);
  auto hi = static_cast<unsigned char>(record[KEY_TEXT_SIZE + 1]);
  int n = static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
  if (n < 0) return 0;
  return n > KEY_TEXT_SIZE ? KEY_TEXT_SIZE : n;
}

// The key file's bytes, created when missing and re-initialised when the marker is wrong.
// The file is small: it is read whole and written whole (never seen half-written), so it
// needs no open handle and never takes the capture file's place.
std::string open_key_file(Program& p) {
  DosFiles& files = state_files(p);
  if (!files.exists(KEY_FILE)) initialize_key_file(p);
  std::string data = files.read_all(KEY_FILE);
  if (data.compare(0, DEFAULTS_MARKER.size(), DEFAULTS_MARKER) != 0) {
    initialize_key_file(p);
    data = fresh_key_file();
  }
  return data;
}

void write_key(Program& p, std::string data, int slot, const std::string& text) {
  std::size_t at = static_cast<std::size_t>(slot) * RECORD_SIZE;
  if (data.size() < at + RECORD_SIZE) data.resize(at + RECORD_SIZE, '\0');
  data.replace(at, RECORD_SIZE, key_record(text));
  state_files(p).write_atomic(KEY_FILE, data);
}

const char* page_label(const Program& p) { return PAGE_LABEL[p.st.keys.key_page - 1]; }

const std::string V(1, glyph::V_SINGLE);
const std::string DOUBLE_38(38, glyph::H_DOUBLE);

// Rows 16 to 19 of the box, empty. The rows end at column 80: a blank further on would
// wrap onto the terminal text below.
void draw_box_bottom(Program& p) {
  for (int r = 16; r <= 18; ++r) print_at(p, r, 39, V + std::string(38, ' ') + V + "  ");
  print_at(p, 19, 39, chr(212) + DOUBLE_38 + chr(190) + "  ");
}

void draw_key_directory(Program& p) {
  ProgramState& s = p.st;
  show_cursor(p, false);
  normal_colors(p);
  print_at(p, 1, 39, chr(213) + DOUBLE_38 + chr(184));
  print_at(p, 2, 39, V + "     ===FUNCTION KEY DIRECTORY===     " + V);
  print_at(p, 3, 39, V + std::string(15, ' '));
  hi_colors(p);
  print(p, page_label(p));
  normal_colors(p);
  print(p, " F1-10" + std::string(13, ' ') + V);
  print_at(p, 4, 39, V);
  reverse_colors(p);
  print(p, "F-   Input String" + std::string(21, ' '));
  normal_colors(p);
  print(p, V);
  for (int i = 1; i <= 10; ++i) {
    std::string number = std::to_string(i);
    if (number.size() < 2) number.insert(0, " ");
    print_at(p, 4 + i, 39, V + number + " = ");
    print_key_text(p, p.function_keys[10 * (s.keys.key_page - 1) + i - 1], SHOWN_TEXT, s.applied.fg_color, s.applied.bg_color);
    print(p, V + "  ");
  }
  print_at(p, 15, 39, chr(198) + DOUBLE_38 + chr(181));
  draw_box_bottom(p);
  show_cursor(p, true);
  print_at(p, 16, 40, std::string("Press:  R to revise ") + page_label(p) + "-F assignments");
  print_at(p, 17, 44, "F / B to page through directory");
  print_at(p, 18, 48, "X to exit to terminal");
}

void blank_editing_rows(Program& p) {
  for (int r = 16; r <= 23; ++r) print_at(p, r, 1, std::string(80, ' '));
  print_at(p, 24, 1, std::string(79, ' '));
}

// Revises one key. Returns true when the user chose to leave the directory instead.
bool revise_key(Program& p) {
  ProgramState& s = p.st;
  draw_box_bottom(p);
  std::string data = open_key_file(p);
  print_at(p, 16, 40, "Press Func. key to revise:");
  print_at(p, 18, 43, "or X to exit to terminal");
  int slot = 0;
  std::string name;
  while (slot == 0) {
    locate(p, 16, 66);
    std::string k = wait_key(p);
    if (k.size() == 1) {
      if (upper(k) == "X" || cancel_key(p, k)) return true;
      beep(p);
      continue;
    }
    const int pressed = function_key_slot(static_cast<unsigned char>(k[1]));
    if (pressed == 0) {
      beep(p);
      continue;
    }
    // Plain F1-F10 revise the page shown; the shifted forms always their own keys.
    const int group = (pressed - 1) / 10;
    const int number = (pressed - 1) % 10 + 1;
    slot = group == 0 ? 10 * (s.keys.key_page - 1) + number : pressed;
    name = std::string(PAGE_LABEL[group == 0 ? s.keys.key_page - 1 : group]) + "-F" + lead_blank(number);
  }

  print_at(p, 15, 1, std::string(80, glyph::H_DOUBLE));
  blank_editing_rows(p);
  print_at(p, 16, 1, "New input string for " + name + ":");
  print_at(p, 20, 1, std::string(80, glyph::H_SINGLE));
  print_at(p, 21, 1, "Use " + s.applied.cr_substitute + " as substitute for carriage returns");
  print_at(p, 22, 8, std::string(ENTER_GLYPH) + " to leave key unchanged");
  print_at(p, 23, 1, "<space>" + std::string(ENTER_GLYPH) + " to clear key");
  print_at(p, 17, 1, chr(16));
  s.terminal.input_max = KEY_TEXT_SIZE;
  read_line(p);
  if (!s.terminal.input_line.empty()) {
    std::string text = s.terminal.input_line == " " ? std::string() : s.terminal.input_line;
    write_key(p, std::move(data), slot, text);
    p.function_keys[slot - 1] = text;
  }
  print_at(p, 15, 1, std::string(80, ' '));
  blank_editing_rows(p);
  return false;
}

void leave_key_directory(Program& p) {
  restore_capture(p);
  draw_box_bottom(p);
  print_at(p, 16, 40, PROCEED_NOTICE);
  restore_cursor(p);
}

}  // namespace

std::string key_record(std::string_view text) {
  std::string r(text.substr(0, KEY_TEXT_SIZE));
  const auto n = static_cast<uint16_t>(r.size());
  r.resize(KEY_TEXT_SIZE, ' ');
  r.push_back(static_cast<char>(n & 0xFF));
  r.push_back(static_cast<char>(n >> 8));
  return r;
}

void load_function_keys(Program& p) {
  // A console makes no key file of its own (the function key directory does, when used).
  if (p.run.console && (!state_files_kept(p) || !state_files(p).exists(KEY_FILE))) return;
  std::string data = open_key_file(p);
  for (int s = 1; s <= FUNCTION_KEYS; ++s) {
    std::string r = record_of(data, s + 1);
    int n = stored_length(r);
    // An empty record leaves the slot as it is (empty at start-up).
    if (n != 0) p.function_keys[s - 1] = r.substr(0, n);
  }
}

void initialize_key_file(Program& p) { state_files(p).write_atomic(KEY_FILE, fresh_key_file()); }

void function_key_directory_command(Program& p) {
  ProgramState& s = p.st;
  at_site(FUNCTION_KEY_DIRECTORY, [&] {
    beep(p);
    if (s.keys.key_page == 0) s.keys.key_page = 1;
    for (;;) {
      draw_key_directory(p);
      for (bool redraw = false; !redraw;) {
        locate(p, 16, 46);
        std::string k = upper(wait_key(p));
        if (cancel_key(p, k)) k = "X";
        if (k == "F") {
          s.keys.key_page = s.keys.key_page % 4 + 1;
          redraw = true;
        } else if (k == "B") {
          s.keys.key_page = (s.keys.key_page + 2) % 4 + 1;
          redraw = true;
        } else if (k == "X") {
          leave_key_directory(p);
          return;
        } else if (k == "R") {
          if (revise_key(p)) {
            leave_key_directory(p);
            return;
          }
          redraw = true;
        } else {
          beep(p);
        }
      }
    }
  });
}

}  // namespace vox
