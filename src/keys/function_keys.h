#pragma once
// The forty programmable function keys, their file and their directory screen.
#include <string>
#include <string_view>

#include "core/program.h"

namespace vox {

// The longest text a function key holds: a key record's text field.
inline constexpr int KEY_TEXT_SIZE = 126;

// Fills the table from the key file, creating the file when it is missing and
// re-initialising it (all keys empty) when its header lacks the marker.
void load_function_keys(Program& p);
// Writes a fresh key file: the header and 40 empty keys.
void initialize_key_file(Program& p);
// Alt-K and Alt-J: the function key directory.
void open_key_directory(Program& p);
// The text of slot 1 to 40.
const std::string& function_key_text(Program& p, int slot);

// One 128-byte record of the key file for a key's text (cut to KEY_TEXT_SIZE).
std::string key_record(std::string_view text);

// Shows the first `width` bytes of a key's text at the cursor, blank-filled to `width`:
// in fg on bg, a CR as the C/R substitute, any other control character as the character
// 64 higher in hi_color on bg. The colours are left at fg on bg.
void print_key_text(Program& p, std::string_view text, int width, int fg, int bg);

}  // namespace vox
