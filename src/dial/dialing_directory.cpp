/*
 * Runs the dialing directory screen: it makes sure the directory file exists, draws a page of 15
 * entries and takes commands until one leaves for the terminal. Drawing a page also loads the dial
 * command and the long distance strings from the file into the program state, where dialing finds
 * them. An entry number goes to place_call under a guard; a refusal by the line or in the strip
 * pairs comes back through DIAL_ROWS as a resume point that opens the revise menu. The receive's
 * capture is closed for the whole visit and must be restored on every way out.
 */
#include "dial/dialing_directory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/console_io.h"
#include "core/constants.h"
#include "core/failure.h"
#include "core/line_editor.h"
#include "core/numbers.h"
#include "core/open_files.h"
#include "core/recovery.h"
#include "core/row25.h"
#include "core/state_files.h"
#include "dial/calls.h"
#include "dial/dial_commands.h"
#include "dial/dial_entry.h"
#include "dial/dialing_directory_edit.h"

namespace vox {

namespace {

constexpr int PHONE_COLUMNS = 14;
// Both strings start at column 55, so 24 characters end at column 78, although the record can hold
// 36.
constexpr int LONG_DISTANCE_SHOWN = 24;

// Gives up the file slot the directory shares with the capture of a receive; leaving the
// directory gives it back through restore_capture.
void suspend_capture(Program& p) {
  if (p.capture) p.capture->close();
  p.capture.reset();
}

// Keeps the right end of text that is too long, which is where a right-justified phone number has
// its digits.
std::string right_aligned(const std::string& text, std::size_t width) {
  if (text.size() >= width) return text.substr(text.size() - width);
  return std::string(width - text.size(), ' ') + text;
}

// The columns line up because decoded text fields hold their full width, blanks included; that is
// why pacing_chars is printed rather than pacing().
void entry_line(Program& p, int n, const DialEntry& e) {
  print(p, right_aligned(std::to_string(n), 2) + "-");
  print_field(p, e.name);
  print(p, "  ");
  print_field(p, shown_number(e));
  print(p, "   ");
  print_field(p, e.baud);
  print(p, "-");
  print_field(p, std::string(1, e.parity));
  print(p, "-");
  print_field(p, std::string(1, e.data_bits));
  print(p, "-");
  print_field(p, std::string(1, e.stop_bits));
  print(p, "    ");
  print_field(p, std::string(1, e.echo));
  print(p, "    ");
  print_field(p, std::string(1, e.messages));
  print(p, "   ");
  print(p, e.strip_count == 0 ? std::string(" N ") : number_text(e.strip_count));
  print(p, "  ");
  if (e.pacing_length == 0) {
    print(p, "  N");
  } else {
    print(p, "p=");
    print_field(p, e.pacing_chars);
  }
  print_line(p);
}

// The answer field starts at row 21, column 14, right after the colon, where directory_prompt puts
// the cursor. The last line covers row 25, so the commands that leave refresh that row.
void prompt_block(Program& p) {
  print_at(p, 21, 1, "Enter Dir. #:             | or...");
  print_at(p, 21, 39, "Enter: R to revise or add to directory");
  print_at(p, 22, 46, "M for manual dialing");
  print_at(p, 23, 42, "F / B to page through directory");
  print_at(p, 24, 46, "X to exit to terminal");
  print_at(p, 25, 27, "| For long distance service, precede entry # with +/-");
}

void leave_to_terminal(Program& p) {
  restore_capture(p);
  clear_screen(p);
  locate(p, 1, 1);
  show_cursor(p, true);
}

// Takes a leading prefix character off input_line; input_line then holds the entry
// number as typed, which the dial failure messages quote.
bool take_prefix(Program& p, char prefix) {
  std::string& t = p.st.terminal.input_line;
  if (t.empty() || t[0] != prefix) return false;
  t.erase(0, 1);
  return true;
}

// An entry the line refuses, or its strip pairs: back to the revise menu, with the
// directory page still on the screen.
Resume refused_entry(Program& p, const char* what) {
  // Only reports the refusal and names where to go on; dial_from_directory opens the menu once the
  // failed call has ended.
  beep(p);
  locate(p, 20, 1);
  print_line(p, std::string(what) + p.st.terminal.input_line);
  return Resume::DirectoryReviseMenu;
}
Resume entry_parameters_refused(Program& p, const Fault&) { return refused_entry(p, "*** Invalid parameters for entry #"); }
Resume entry_stripping_refused(Program& p, const Fault&) { return refused_entry(p, "*** Invalid stripping for entry #"); }

// A row is tied to the site stamped in place_call and to a set of codes. Opening the line is
// handled here only for refused parameters, so its other failures are left to other rows. The
// strip row takes in the illegal function error that set_strip_pairs raises for a negative code.
constexpr RecoveryRow DIAL_ROWS[] = {
    {"entry parameters", OPEN_LINE_FOR_ENTRY, only({ERR_BAD_FILE_NAME}), entry_parameters_refused},
    // The printer out of paper keeps its own row.
    {"entry stripping", ENTRY_STRIP_SETUP, every_code_but({ERR_OUT_OF_PAPER}), entry_stripping_refused},
};

// Dials entry n. True when the call went out (terminal mode follows); false when the line
// refused the entry and the revise menu has run, so the prompt goes on.
bool dial_from_directory(Program& p, int n) {
  const Resume r = guarded(p, [&] { place_call(p, n); });
  if (r == Resume::None) return true;
  // Any other resume point belongs further out. This relies on pass_on not returning, as the
  // revise menu would otherwise open for every failure.
  if (r != Resume::DirectoryReviseMenu) pass_on(r);
  revise_menu(p);
  return false;
}

// The command prompt, until a command leaves the directory.
void directory_prompt(Program& p) {
  ProgramState& s = p.st;
  for (;;) {
    locate(p, 21, 14);
    show_cursor(p, true);
    // Room for a prefix and a two-digit entry, as in "+60".
    s.terminal.input_max = 3;
    read_line(p);
    upper_case_input(p);
    // Measured before take_prefix shortens input_line, since a refused answer must be blanked at
    // its full length.
    const std::size_t typed = s.terminal.input_line.size();
    // Both flags are set anew for each answer, so a prefix never carries over to the next. "+-5"
    // sets both and leaves "5"; place_call then puts the minus string in front of the plus string
    // and the number.
    s.dial.use_plus_prefix = take_prefix(p, '+');
    s.dial.use_minus_prefix = take_prefix(p, '-');
    // A reference to input_line, not a copy: it changes with the next line read.
    const std::string& answer = s.terminal.input_line;
    if (answer == "R") {
      revise_menu(p);
    } else if (answer == "F") {
      // Paging wraps round: F on page 4 shows page 1, and B on page 1 shows page 4.
      s.dial.directory_page = s.dial.directory_page >= DIRECTORY_PAGES ? 1 : s.dial.directory_page + 1;
      draw_directory_page(p);
    } else if (answer == "B") {
      s.dial.directory_page = s.dial.directory_page <= 1 ? DIRECTORY_PAGES : s.dial.directory_page - 1;
      draw_directory_page(p);
    } else if (answer == "X" || s.terminal.input_cancelled) {
      leave_to_terminal(p);
      print_line(p, PROCEED_NOTICE);
      refresh_row25(p);
      return;
    } else if (answer == "M") {
      // Comes first because manual_dial prompts on the cleared screen and does not restore the
      // capture itself.
      leave_to_terminal(p);
      manual_dial(p);
      refresh_row25(p);
      return;
    } else {
      const double value = answer_number(answer);
      // The range is tested before rounding, so 0.9 is refused although it would round to 1, and
      // an accepted value cannot round to outside 1 to 60.
      if (value < 1 || value > DIRECTORY_ENTRIES) {
        beep(p);
        // The whole answer as it shows, prefixes included.
        print_at(p, 21, 14, std::string(typed, ' '));
        continue;
      }
      // After a call nothing is left to do here: place_call has cleared the screen, restored the
      // capture and refreshed row 25.
      if (dial_from_directory(p, rounded_answer(value))) return;
    }
  }
}

}  // namespace

std::span<const RecoveryRow> dial_recovery_rows() { return DIAL_ROWS; }

std::string shown_number(const DialEntry& e) { return right_aligned(e.number, PHONE_COLUMNS); }

// Shows a control character as a highlighted letter 64 codes higher, so that a carriage return
// (13) appears as "M" and does not move the cursor. Each takes one column, which keeps field
// widths intact. Code 27 is printed as it is, and plain runs between are gathered and printed
// together.
void print_field(Program& p, std::string_view text) {
  std::string plain;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u > 31 || u == 27) {
      plain.push_back(c);
      continue;
    }
    print(p, plain);
    plain.clear();
    hi_colors(p);
    print(p, chr(u + 64));
    normal_colors(p);
  }
  print(p, plain);
}

double answer_number(std::string_view text) { return leading_number(text); }

int rounded_answer(double value) {
  // Clamped first, because converting a double beyond the range of int is undefined.
  return static_cast<int>(round_half_away(std::clamp(value, -1e6, 1e6)));
}

std::string read_special(Program& p, int record) {
  return at_site(OPEN_DIALING_DIRECTORY, [&] { return read_directory_record(p, record).significant_number(); });
}

// Builds all 64 records in memory and writes them in one replacement, so a failure part way leaves
// no half-made directory. With recreate the old contents are ignored; without it, entries outside
// first to last stay as they were. The three special strings come from the program state, not from
// the file.
void write_directory_base(Program& p, int first, int last, bool recreate) {
  ProgramState& s = p.st;
  constexpr std::size_t full_size = static_cast<std::size_t>(DIRECTORY_RECORDS) * DIRECTORY_RECORD_SIZE;
  std::string image = recreate ? std::string(full_size, '\0') : read_directory_image(p, full_size);
  // Each record rewritten keeps its spare bytes; a new file has zeros there.
  auto put = [&](int record, DialEntry e) {
    const std::size_t offset = static_cast<std::size_t>(record - 1) * DIRECTORY_RECORD_SIZE;
    e.spare = DialEntry::decode(std::string_view(image).substr(offset, DIRECTORY_RECORD_SIZE)).spare;
    image.replace(offset, DIRECTORY_RECORD_SIZE, e.encode());
  };
  put(HEADER_RECORD, directory_header());
  // The default is stored in the state as well, so the state and the new file agree.
  if (s.dial.dial_command.empty()) s.dial.dial_command = DEFAULT_DIAL_COMMAND;
  put(DIAL_COMMAND_RECORD, special_record(s.dial.dial_command));
  put(LONG_DISTANCE_PLUS_RECORD, special_record(s.dial.long_distance_plus));
  put(LONG_DISTANCE_MINUS_RECORD, special_record(s.dial.long_distance_minus));
  for (int n = std::max(first, 1); n <= std::min(last, DIRECTORY_ENTRIES); ++n)
    put(entry_record(n), blank_dial_entry());
  state_files(p).write_atomic(DIALING_DIRECTORY_FILE, image);
}

void ensure_directory(Program& p) {
  // Reading creates a missing file empty, and its record 1 reads as zeros without the marker, so a
  // first use also ends in the rebuild below. A file that exists but lacks the marker is replaced
  // whole.
  const DialEntry header = at_site(OPEN_DIALING_DIRECTORY, [&] { return read_directory_record(p, HEADER_RECORD); });
  if (!is_directory_header(header))
    at_site(OPEN_DIALING_DIRECTORY, [&] { write_directory_base(p, 1, DIRECTORY_ENTRIES, true); });
}

void draw_directory_page(Program& p) {
  ProgramState& s = p.st;
  // Page 2 gives 15 * 2 - 14 = 16 to 30. The page must already be 1 to 4, or the entry numbers
  // would fall outside the directory.
  s.dial.page_first = ENTRIES_PER_PAGE * s.dial.directory_page - (ENTRIES_PER_PAGE - 1);
  s.dial.page_last = ENTRIES_PER_PAGE * s.dial.directory_page;
  normal_colors(p);
  clear_screen(p);
  locate(p, 1, 1);
  show_cursor(p, false);
  print(p, "===DIALING DIRECTORY " + number_text(s.dial.directory_page) + "===");
  // Read afresh on each draw, so the state that dialing uses follows what the file holds.
  s.dial.dial_command = read_special(p, DIAL_COMMAND_RECORD);
  locate(p, 1, 30);
  print(p, " Modem dialing command = ");
  print_field(p, s.dial.dial_command);
  s.dial.long_distance_plus = read_special(p, LONG_DISTANCE_PLUS_RECORD);
  locate(p, 2, 28);
  print(p, "Long distance service +# = ");
  print_field(p, s.dial.long_distance_plus.substr(0, LONG_DISTANCE_SHOWN));
  s.dial.long_distance_minus = read_special(p, LONG_DISTANCE_MINUS_RECORD);
  locate(p, 3, 50);
  print(p, "-# = ");
  print_field(p, s.dial.long_distance_minus.substr(0, LONG_DISTANCE_SHOWN));
  locate(p, 4, 1);
  reverse_colors(p);
  print(p, "   Name" + std::string(29, ' ') + "Phone #   Comm Param  Echo Mesg Strip Pace ");
  normal_colors(p);
  locate(p, DIRECTORY_TOP_ROW, 1);
  for (int n = s.dial.page_first; n <= s.dial.page_last; ++n)
    entry_line(p, n, at_site(OPEN_DIALING_DIRECTORY, [&] { return read_directory_entry(p, n); }));
  prompt_block(p);
}

void open_dialing_directory(Program& p) {
  ProgramState& s = p.st;
  beep(p);
  const Resume r = guarded(p, [&] {
    // Must come before the first directory access, because both use the same file slot.
    at_site(OPEN_DIALING_DIRECTORY, [&] { suspend_capture(p); });
    // Zero means no page has been chosen yet; otherwise the directory opens at the page last
    // shown.
    if (s.dial.directory_page == 0) s.dial.directory_page = 1;
    ensure_directory(p);
    draw_directory_page(p);
    directory_prompt(p);
  });
  // On a normal end the capture is already back, through leave_to_terminal or place_call.
  if (r == Resume::None) return;
  // Continuing elsewhere: a running receive gets its capture file back first.
  guarded(p, [&] { restore_capture(p); });
  // The first resume point is the one passed on, even if restoring the capture failed too.
  pass_on(r);
}

void dialing_directory_command(Program& p) { open_dialing_directory(p); }

}  // namespace vox
