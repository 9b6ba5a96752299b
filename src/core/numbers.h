#pragma once
// Reading the number a typed or stored text begins with.
#include <string_view>

namespace vox {

// Blanks skipped, then a sign, digits and one decimal point (and, with with_exponent, an
// exponent such as E+07 or D3); 0 when the text does not begin with a number.
double leading_number(std::string_view text, bool with_exponent = false);

// The nearest whole number, halves away from zero (as lround), for |v| below 2^52. Done
// here rather than with the maths library, which the program would otherwise load for this
// alone.
long round_half_away(double v);

}  // namespace vox
