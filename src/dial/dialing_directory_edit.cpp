/*
 * Runs the prompts below the directory page that change its records. The revise menu reads a
 * command or an entry number and hands over to one dialogue, which asks its questions, writes what
 * was settled and redraws the page. Answers to an entry's questions collect in a DialEntry in
 * memory and reach the file only after the closing question is accepted. Screen rows and accepted
 * entry numbers come from page_first and page_last, so the page must have been drawn first.
 */
#include "dial/dialing_directory_edit.h"

#include "core/console_io.h"
#include "core/failure.h"
#include "core/line_editor.h"
#include "core/program.h"
#include "dial/dial_entry.h"
#include "dial/dialing_directory.h"

namespace vox {

namespace {

// The page stays in rows 1 to 19; the prompts use rows 21 to 25. The prompt text in
// columns 1 to 26 of row 21 stays.
void clear_prompt_area(Program& p) {
  // Blanks columns 27 to 78 (27 + 52 - 1).
  print_at(p, 21, 27, std::string(52, ' '));
  for (int row = 22; row <= 25; ++row) print_at(p, row, 1, BLANK_ROW);
  show_cursor(p, true);
}

void clear_answer_row(Program& p) {
  print_at(p, 22, 1, BLANK_ROW);
  locate(p, 22, 1);
  show_cursor(p, true);
}

// Prints the question at the cursor and reads an answer of at most max characters.
std::string ask(Program& p, std::string_view question, int max, bool upper_case) {
  print(p, question);
  // The limit sits in shared terminal state, so it is set before each read.
  p.st.terminal.input_max = max;
  read_line(p);
  if (upper_case) upper_case_input(p);
  return p.st.terminal.input_line;
}

void show_char(Program& p, int row, int column, char c) {
  locate(p, row, column);
  print_field(p, std::string(1, c));
}

// One character of an entry's line parameters: empty keeps it.
void ask_char(Program& p, std::string_view question, bool upper_case, char& field, int row, int column) {
  clear_answer_row(p);
  const std::string a = ask(p, question, 1, upper_case);
  if (!a.empty()) field = a[0];
  show_char(p, row, column, field);
}

// Echo and messages: empty keeps, "Y" is yes, anything else no.
void ask_yes_no(Program& p, std::string_view question, char& field, int row, int column) {
  clear_answer_row(p);
  const std::string a = ask(p, question, 1, true);
  if (!a.empty()) field = a == "Y" ? 'Y' : 'N';
  show_char(p, row, column, field);
}

// Wipes the dialogue before updating the page. A count of 0 shows as N, the same letter that turns
// stripping off.
void show_strip_count(Program& p, const DialEntry& e, int row) {
  clear_prompt_area(p);
  locate(p, row, 71);
  print(p, e.strip_count == 0 ? std::string("N") : std::to_string(e.strip_count));
}

// The new string of the strip dialogue, asked until the user accepts it.
std::string ask_new_strip_spec(Program& p) {
  for (;;) {
    print_at(p, 24, 1, "(please refer to instructions in the documentation)");
    locate(p, 23, 1);
    // Two characters short of the full width, so the padding below leaves at least two slashes at
    // the end of the stored string.
    std::string spec = ask(p, "new strip/cnvt string: ", DialEntry::STRIP_SPEC_WIDTH - 2, false);
    spec.resize(DialEntry::STRIP_SPEC_WIDTH, '/');
    print_at(p, 21, 40, "new string ok (y/n)?" + std::string(20, ' '));
    locate(p, 21, 61);
    // Only N asks again; Enter accepts the string.
    if (ask(p, "", 1, true) != "N") return spec;
    print_at(p, 23, 1, BLANK_ROW);
    print_line(p);
  }
}

void strip_dialogue(Program& p, DialEntry& e, int row) {
  for (;;) {
    clear_prompt_area(p);
    print_at(p, 22, 1, "old strip/cnvt string: ");
    print_field(p, e.strip_spec);
    print_line(p);
    locate(p, 23, 1);
    if (ask(p, "change this (y/n)? ", 1, true) != "Y") {
      print_at(p, 23, 1, std::string(20, ' '));
      return;
    }
    const std::string spec = ask_new_strip_spec(p);
    const std::optional<int> pairs = strip_spec_pairs(spec);
    // A string that yields no pair count is dropped before the entry is touched, so the next round
    // still offers the old one.
    if (!pairs) {
      beep(p);
      continue;
    }
    e.strip_spec = spec;
    e.strip_count = *pairs;
    if (*pairs > 0) show_strip_count(p, e, row);
    return;
  }
}

// Enter keeps the present setting, and an answer other than 0, N or Y beeps and repeats the
// question.
void ask_strip(Program& p, DialEntry& e, int row) {
  for (;;) {
    clear_answer_row(p);
    const std::string a = ask(p, "Strip/convert characters (y/n)? ", 1, true);
    if (a.empty()) return;
    if (a == "0" || a == "N") {
      // Count and string are reset together so that they keep agreeing.
      e.strip_count = 0;
      e.strip_spec = NO_STRIP_PAIRS;
      show_strip_count(p, e, row);
      return;
    }
    if (a == "Y") {
      strip_dialogue(p, e, row);
      return;
    }
    beep(p);
  }
}

void ask_pacing(Program& p, DialEntry& e, int row) {
  clear_answer_row(p);
  const std::string a = ask(p, "Pacing? p=", DialEntry::PACING_WIDTH, false);
  if (a.empty()) return;
  locate(p, row, 75);
  // This answer is read without upper-casing, since the pacing text is stored as typed; hence both
  // cases of N are tested.
  if (a == "0" || a == "N" || a == "n") {
    e.set_pacing("N");
    e.pacing_length = 0;
    print(p, "  N  ");
    return;
  }
  e.set_pacing(a);
  print(p, "p=");
  // Padding to the full width makes a short string cover a longer one shown before it.
  print_field(p, padded(a, DialEntry::PACING_WIDTH));
}

// Steps of one pass through the entry's questions, the line on the page following the
// answers.
void entry_questions(Program& p, DialEntry& e, int row) {
  clear_prompt_area(p);
  locate(p, 22, 1);
  std::string a = ask(p, "Name: ", DialEntry::NAME_WIDTH, false);
  if (!a.empty()) e.set_name(a);
  locate(p, row, 4);
  // Printed from the entry, not from the answer, so the kept name appears when the answer was
  // empty.
  print_field(p, e.name);
  print(p, " ");

  clear_answer_row(p);
  a = ask(p, "Phone number: ", DialEntry::NUMBER_WIDTH, false);
  if (!a.empty()) e.set_number(a);
  locate(p, row, 30);
  print_field(p, shown_number(e));

  clear_answer_row(p);
  a = ask(p, "Communications parameters ok (y/n)? ", 1, true);
  // Enter or Y skips speed, parity, data bits and stop bits; any other answer asks for all four.
  if (!a.empty() && a != "Y") {
    clear_answer_row(p);
    a = ask(p, "Baud rate: ", DialEntry::SPEED_ANSWER_WIDTH, false);
    if (!a.empty()) e.set_baud(a);
    locate(p, row, 47);
    print_field(p, e.baud);
    ask_char(p, "Parity: ", true, e.parity, row, 52);
    ask_char(p, "# data bits: ", false, e.data_bits, row, 54);
    ask_char(p, "# stop bits: ", false, e.stop_bits, row, 56);
  }
  ask_yes_no(p, "Echo on (y/n)? ", e.echo, row, 61);
  ask_yes_no(p, "Messages on (y/n)? ", e.messages, row, 66);
  ask_strip(p, e, row);
  ask_pacing(p, e, row);
}

}  // namespace

void edit_entry(Program& p, int n, const std::string& typed) {
  // With page_first 16, entry 18 shows on row 18 - 16 + 5 = 7.
  const int row = n - p.st.dial.page_first + DIRECTORY_TOP_ROW;
  DialEntry e = at_site(DIALING_DIRECTORY_EDIT, [&] { return read_directory_entry(p, n); });
  for (;;) {
    // An unconfirmed pass keeps its answers here, so the next pass offers them again.
    entry_questions(p, e, row);
    clear_prompt_area(p);
    locate(p, 22, 1);
    const std::string a = ask(p, "Is entry #" + typed + " ok (y/n)? ", 1, true);
    // Enter counts as yes. Any other answer runs all the questions again.
    if (a.empty() || a == "Y") break;
    print_at(p, 22, 1, std::string(35, ' '));
  }
  // The entry number has to be turned into a record number, because records 1 to 4 hold the header
  // and the special strings.
  at_site(DIALING_DIRECTORY_EDIT, [&] { write_directory_record(p, entry_record(n), e); });
  draw_directory_page(p);
}

void edit_special(Program& p, std::string_view label, int record) {
  clear_prompt_area(p);
  print_at(p, 21, 1, padded(std::string(label), 79));
  // Leaves one blank after the label: "Long distance +#:" has 17 characters, so typing starts in
  // column 19.
  locate(p, 21, static_cast<int>(label.size()) + 2);
  const std::string a = ask(p, "", DialEntry::NUMBER_WIDTH, false);
  at_site(DIALING_DIRECTORY_EDIT, [&] {
    // Only the number field of records 2 to 4 means anything; the rest stays as it was.
    DialEntry e = read_directory_record(p, record);
    // An empty answer is stored as well, so Enter empties the field here, unlike in the entry
    // questions.
    e.set_number(a);
    write_directory_record(p, record, e);
  });
  draw_directory_page(p);
}

void clear_range(Program& p) {
  ProgramState& s = p.st;
  clear_prompt_area(p);
  locate(p, 21, 1);
  const int first = rounded_answer(answer_number(ask(p, "Clear directory from entry #:", 2, false)));
  // The page limits are borrowed to hold the range until the redraw sets them again. A start below
  // 1, which includes an empty answer, becomes one past the last entry; as the end is capped at
  // the last entry, the range is then empty and no entry is blanked.
  s.dial.page_first = first < 1 ? DIRECTORY_ENTRIES + 1 : first;
  const int last = rounded_answer(answer_number(ask(p, " ... through entry #:", 2, false)));
  // An empty answer gives 0, so a start of 5 makes the range 5 to 0, which clears no entry.
  s.dial.page_last = last > DIRECTORY_ENTRIES ? DIRECTORY_ENTRIES : last;
  print_line(p);
  if (ask(p, "-- Are you sure (y/n)? ", 1, true) == "Y")
    at_site(DIALING_DIRECTORY_EDIT, [&] { write_directory_base(p, s.dial.page_first, s.dial.page_last); });
  draw_directory_page(p);
}

// Repeats until an answer is accepted; each accepted one leaves through a function that redraws
// the page.
void revise_menu(Program& p) {
  ProgramState& s = p.st;
  clear_prompt_area(p);
  show_cursor(p, false);
  print_at(p, 21, 1, "Revise/add entry #:       | or...");
  print_at(p, 21, 39, "Enter:  M to change modem command");
  print_at(p, 22, 43, "+ / - to change long distance #s");
  print_at(p, 23, 47, "C to clear directory entries");
  print_at(p, 24, 47, "X to exit to dialing prompt");
  for (;;) {
    locate(p, 21, 20);
    show_cursor(p, true);
    const std::string a = ask(p, "", 2, true);
    if (a == "M") return edit_special(p, "Modem dialing command:", DIAL_COMMAND_RECORD);
    if (a == "+") return edit_special(p, "Long distance +#:", LONG_DISTANCE_PLUS_RECORD);
    if (a == "-") return edit_special(p, "Long distance -#:", LONG_DISTANCE_MINUS_RECORD);
    if (a == "C") return clear_range(p);
    if (a == "X") return draw_directory_page(p);
    const double value = answer_number(a);
    // Only entries on the visible page are accepted: with 16 to 30 shown, 3 is refused. Text
    // without a number counts as 0 and is refused too.
    if (value >= s.dial.page_first && value <= s.dial.page_last) return edit_entry(p, rounded_answer(value), a);
    beep(p);
    // Blanks just the characters typed, leaving the menu text beside them intact.
    print_at(p, 21, 20, std::string(a.size(), ' '));
  }
}

}  // namespace vox
