#pragma once
// What a row of the hex view should read for some bytes (trailing blanks left off), for
// the tests of the view and of the terminal that uses it.
#include <cstdio>
#include <string>
#include <string_view>

namespace vox::test {

inline std::string hex_row(std::string_view bytes) {
  std::string hex, text;
  for (unsigned char b : bytes) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X ", b);
    hex += buf;
    // Controls, DEL and 0xFF show as dots; written out here, not taken from the view.
    text.push_back(b < 0x20 || b == 0x7F || b == 0xFF ? '.' : static_cast<char>(b));
  }
  hex.resize(50, ' ');
  std::string row = hex + text;
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

}  // namespace vox::test
