#pragma once
// What a row of the hex view should read for some bytes (trailing blanks left off), for
// the tests of the view and of the terminal that uses it.
#include <cstdio>
#include <string>
#include <string_view>

#include "emulation/hex_view.h"

namespace vox::test {

inline std::string hex_row(std::string_view bytes) {
  std::string hex, text;
  for (unsigned char b : bytes) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X ", b);
    hex += buf;
    text.push_back(static_cast<char>(hex_view_char(b)));
  }
  hex.resize(HEX_TEXT_COLUMN - 1, ' ');
  std::string row = hex + text;
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

}  // namespace vox::test
