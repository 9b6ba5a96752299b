#pragma once
// The PC keyboard's answers for keys a host terminal names. A host key is a key name plus
// modifiers; the PC gives each combination either an ordinary byte, an extended code sent
// as NUL + code, or nothing at all. Where modifiers combine, Alt wins over Ctrl and Ctrl
// over Shift, as on the PC.
#include <cstdint>
#include <string>

#include "platform/base/host_key.h"

namespace vox {

// "" when the PC has no such key, one byte, or "\0" + extended code.
std::string pc_key(HostKey key);

// An extended key in the PC form.
inline std::string extended_key(uint8_t code) { return std::string(1, '\0') + static_cast<char>(code); }

// The extended key of Alt held with an ordinary key (Alt-X, Alt-5, Alt-Enter): "" if none.
std::string alt_char_key(char32_t ch);

// Alt-letter and Alt-digit codes, shared with the typed fallback.
uint8_t alt_letter_code(char letter);  // 'a'-'z' or 'A'-'Z'
uint8_t alt_digit_code(char digit);    // '1'-'9' give 120-128, '0' gives 129

// Function key n (1-10) with the given modifiers.
uint8_t function_key_code(int n, uint8_t mods);

}  // namespace vox
