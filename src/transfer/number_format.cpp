/*
 * Turns numbers into screen text: single_text picks plain or exponent form by size, picture_text
 * fills a fixed width. Both format with snprintf and then edit the string, and neither keeps
 * state.
 */
#include "transfer/number_format.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vox {

std::string single_text(double v) {
  const double d = static_cast<float>(v);
  std::string out = d < 0 ? "-" : " ";
  const double a = std::fabs(d);
  char buf[40];
  if (a != 0 && (a >= 1e7 || a < 0.01)) {
    std::snprintf(buf, sizeof buf, "%.6E", a);
    std::string m(buf);
    const std::size_t e = m.find('E');
    std::string mantissa = m.substr(0, e);
    while (mantissa.back() == '0') mantissa.pop_back();
    if (mantissa.back() == '.') mantissa.pop_back();
    out += mantissa + m.substr(e);
  } else {
    // Seven significant digits, trailing zeros and a bare point dropped, no leading zero.
    int whole = 1;  // digits before the point; the powers of ten below 1e7 are exact
    for (double p = 10; p <= a; p *= 10) ++whole;
    std::snprintf(buf, sizeof buf, "%.*f", whole >= 7 ? 0 : 7 - whole, a);
    std::string t(buf);
    // Only text with a point may lose zeros: 1000000 prints without one and would shrink to "1".
    // Zero comes out as "0", which the size test below keeps.
    if (t.find('.') != std::string::npos) {
      while (t.back() == '0') t.pop_back();
      if (t.back() == '.') t.pop_back();
    }
    if (t.size() > 1 && t[0] == '0' && t[1] == '.') t.erase(0, 1);
    out += t;
  }
  return out + " ";
}

std::string picture_text(double v, int digits, int decimals) {
  double scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  // Halves round away from zero before printing, so -2.5 with no decimals gives -3.
  const double rounded = std::floor(std::fabs(v) * scale + 0.5) / scale * (v < 0 ? -1 : 1);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, rounded);
  std::string t(buf);
  if (digits == 0 && t.rfind("0.", 0) == 0) t.erase(0, 1);
  const std::size_t width = static_cast<std::size_t>(digits + 1 + decimals);
  // With 3 places and 1 decimal the width is 5: 12.34 gives " 12.3", 1234.5 gives "%1234.5". A
  // minus sign takes up a place too.
  if (t.size() > width || (digits == 0 && t[0] != '.')) return "%" + t;
  return std::string(width - t.size(), ' ') + t;
}

}  // namespace vox
