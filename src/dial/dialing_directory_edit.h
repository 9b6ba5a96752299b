#pragma once
// Editing the dialing directory in place on its screen: the entries of the page shown,
// the modem dialing command, the two long distance strings, and clearing a range of
// entries. Each command ends by redrawing the page, with the directory prompt active again.
#include <string>
#include <string_view>

namespace vox {

struct Program;

// The revise menu: entered with R at the directory prompt, and after a dial was refused on
// an entry's parameters or strip pairs. Returns once the page is redrawn.
void revise_menu(Program& p);
// Edits the special string of record 2, 3 or 4 under its label.
void edit_special(Program& p, std::string_view label, int record);
// Asks for a range, confirms, and clears it with blank entries.
void clear_range(Program& p);
// The per-entry dialogue for entry n of the page shown; typed is the entry number as the
// user typed it, for the closing question.
void edit_entry(Program& p, int n, const std::string& typed);

}  // namespace vox
