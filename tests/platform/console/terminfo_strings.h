#pragma once
// A terminfo string of a named terminal type, read apart from any running screen.
#include <string>

namespace vox {

// The capability's string in term's entry; "" when the entry lacks it or term is unknown.
std::string terminfo_string(const std::string& term, const char* cap);

}  // namespace vox
