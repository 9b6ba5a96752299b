#pragma once
// Reading the number a typed or stored text begins with.
#include <string_view>

namespace vox {

// Blanks skipped, then a sign, digits and one decimal point (and, with with_exponent, an
// exponent such as E+07 or D3); 0 when the text does not begin with a number.
double leading_number(std::string_view text, bool with_exponent = false);

}  // namespace vox
