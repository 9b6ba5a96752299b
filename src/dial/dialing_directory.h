#pragma once
// The dialing directory screen (Alt-D): the file voxline.dir, made when it is missing or
// has lost its header, shown 15 entries to a page, and the prompt that dials an entry,
// dials by hand, pages, revises or leaves.
#include <string>
#include <string_view>

namespace vox {

struct Program;

struct DialEntry;

// Entry lines start on this row; entry n of the page shows on row n - page_first + 5.
inline constexpr int DIRECTORY_TOP_ROW = 5;

// The whole directory screen from terminal mode until it gives terminal mode back.
void open_dialing_directory(Program& p);
// Re-creates the file when record 1 lacks the header marker.
void ensure_directory(Program& p);
// Writes records 1 to 4 from memory (an empty dialing command becoming "ATDT") and blank
// entries first to last (none when first > last). The file is replaced as a whole, so it
// is never seen half-written. recreate: start from an empty file instead of the old one.
void write_directory_base(Program& p, int first, int last, bool recreate = false);
// Draws page directory_page (setting page_first and page_last, reloading the three special
// strings) and the prompt block.
void draw_directory_page(Program& p);
// The significant text of record 2, 3 or 4.
std::string read_special(Program& p, int record);

// The Phone # column of an entry: the rightmost 14 characters of its number field.
std::string shown_number(const DialEntry& e);
// Prints directory text at the cursor, one column per character: control characters show
// highlighted as the letter 64 codes above them, as the line editor echoes them, so that
// a stored CR or BS cannot move the cursor and wreck the page.
void print_field(Program& p, std::string_view text);
// The leading decimal number of an answer (blanks skipped, a sign, digits and one point);
// 0 when there is none.
double answer_number(std::string_view text);
// An answer's number taken to the nearest whole number.
int rounded_answer(double value);

}  // namespace vox
