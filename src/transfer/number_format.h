#pragma once
// Numbers as the transfer displays print them.
#include <string>

namespace vox {

// A single-precision value as messages print it: a blank (or "-") in the sign position, at
// most seven significant digits, exponent form from 10,000,000 up (1.67767E+07), and one
// trailing blank.
std::string single_text(double v);

// A value in a fixed picture of `digits` places before the point (none: ".##") and
// `decimals` after it, right-aligned and rounded. A value that does not fit is printed
// whole with "%" in front.
std::string picture_text(double v, int digits, int decimals);

// The leading number of a text (blanks skipped, sign, digits, point, exponent); 0 when the
// text does not begin with one.
double leading_number(const std::string& text);

}  // namespace vox
