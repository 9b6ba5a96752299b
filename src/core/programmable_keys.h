#pragma once
// The programmable keys as every command reads them: forty function keys (F1-F10 and their
// Alt, Shift and Ctrl forms) and the ten Alt-number keys, found from the extended code of
// the key pressed.
#include <optional>
#include <string>
#include <string_view>

namespace vox {

struct Program;

// The function key slot of an extended code: F1-F10 are 1-10, Alt-F 11-20, Shift-F 21-30,
// Ctrl-F 31-40; 0 for any other key.
int function_key_slot(int code);
// The Alt-number key of an extended code: Alt-1 .. Alt-9 are 1-9, Alt-0 is 10; 0 otherwise.
int alt_number_key(int code);

// The text the key with this extended code sends; nullopt when it is no programmable key.
std::optional<std::string> programmable_key_text(const Program& p, int code);

// Shows the first `width` bytes of a key's text at the cursor, blank-filled to `width`:
// in fg on bg, a CR as the C/R substitute, any other control character as the character
// 64 higher in hi_color on bg. The colours are left at fg on bg.
void print_key_text(Program& p, std::string_view text, int width, int fg, int bg);

}  // namespace vox
