#pragma once
// Numbers as the transfer displays print them.
#include <string>
#include <string_view>

#include "core/numbers.h"

namespace vox {

// A single-precision value as messages print it: a blank (or "-") in the sign position, at
// most seven significant digits, exponent form from 10,000,000 up (1.67767E+07), and one
// trailing blank.
std::string single_text(double v);

// A value in a fixed picture of `digits` places before the point (none: ".##") and
// `decimals` after it, right-aligned and rounded. A value that does not fit is printed
// whole with "%" in front.
std::string picture_text(double v, int digits, int decimals);

// Numbers typed for transfers are read with their exponent, as the number format writes them.
inline double transfer_number(std::string_view text) { return leading_number(text, true); }

}  // namespace vox
