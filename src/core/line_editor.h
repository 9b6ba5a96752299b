#pragma once
// The editor behind every prompt: any character can be typed, control characters show
// highlighted, the C/R substitute becomes a real CR, and a length limit holds.
#include <string_view>

namespace vox {

struct Program;

// Reads a line into input_line; input_max 0 means 255 (and stays 255 afterwards).
void read_line(Program& p);
// The same editor keeping the text already in input_line (and on screen).
void continue_line(Program& p);
void upper_case_input(Program& p);
// Shows text as the editor shows typed characters: control characters as the character 64
// higher in hi_color (so they never move the cursor).
void show_input_text(Program& p, std::string_view text);

}  // namespace vox
