#pragma once
// The ten Alt-number keys: the set dialogue on row 25, the row-25 summary, and the files
// they are saved to and loaded from.
#include <string>

#include "core/program.h"

namespace vox {

void draw_alt_summary(Program& p);
// The text Alt-1 .. Alt-0 sends (number 1 to 10).
const std::string& alt_key_text(Program& p, int number);
void start_alt_entry(Program& p);
// One step of the set dialogue, run by the terminal loop. Returns true when it wants the
// loop to display waiting line data and come back.
bool alt_entry_step(Program& p);
void save_alt_keys(Program& p);
void load_alt_keys(Program& p);

}  // namespace vox
