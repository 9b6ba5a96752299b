/*
 * Parses the number at the front of a text and rounds values to whole numbers; text without a
 * number gives 0 instead of an error.
 */
#include "core/numbers.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

namespace vox {

namespace {
bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
}  // namespace

double leading_number(std::string_view text, bool with_exponent) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  // Only characters accepted here reach strtod, so it never sees hex or inf forms: 0x10 gives 0.
  std::string n;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) n += text[i++];
  bool any = false;
  while (i < text.size() && digit(text[i])) n += text[i++], any = true;
  if (i < text.size() && text[i] == '.') {
    n += text[i++];
    while (i < text.size() && digit(text[i])) n += text[i++], any = true;
  }
  if (!any) return 0;
  // The exponent counts only when a digit follows, and D becomes E for strtod: 1.5D3 gives 1500,
  // 12E gives 12.
  if (with_exponent && i + 1 < text.size() && std::string_view("EeDd").find(text[i]) != std::string_view::npos) {
    std::size_t j = i + 1;
    std::string e = "E";
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) e += text[j++];
    if (j < text.size() && digit(text[j])) {
      while (j < text.size() && digit(text[j])) e += text[j++];
      n += e;
    }
  }
  const double v = std::strtod(n.c_str(), nullptr);
  return std::isfinite(v) ? v : 0;
}

// For -2.5, whole is -2 and rest is -0.5, so the result is -3; 2.4 gives 2.
long round_half_away(double v) {
  const long whole = static_cast<long>(v);  // toward zero
  const double rest = v - static_cast<double>(whole);
  if (rest >= 0.5) return whole + 1;
  if (rest <= -0.5) return whole - 1;
  return whole;
}

}  // namespace vox
