#pragma once
// The forty programmable function keys, their file and their directory screen.
#include <string>
#include <string_view>

namespace vox {

struct Program;

// The longest text a function key holds: a key record's text field.
inline constexpr int KEY_TEXT_SIZE = 126;

// Fills the table from the key file, creating the file when it is missing and
// re-initialising it (all keys empty) when its header lacks the marker.
void load_function_keys(Program& p);
// Writes a fresh key file: the header and 40 empty keys.
void initialize_key_file(Program& p);
// Alt-K and Alt-J: the function key directory.
void function_key_directory_command(Program& p);

// One 128-byte record of the key file for a key's text (cut to KEY_TEXT_SIZE).
std::string key_record(std::string_view text);

}  // namespace vox
