#include "platform/serial/parity_marks.h"

namespace vox {

namespace {

constexpr char MARK = '\377';

}  // namespace

MarkedBytes take_marked(std::string& raw, std::size_t max) {
  MarkedBytes out;
  std::size_t i = 0;
  while (i < raw.size() && out.bytes.size() < max) {
    if (raw[i] != MARK) {
      out.bytes += raw[i++];
      continue;
    }
    if (i + 1 >= raw.size()) break;  // the rest of the mark is still to come
    if (raw[i + 1] == MARK) {
      out.bytes += MARK;
      i += 2;
    } else if (raw[i + 1] == '\0') {
      if (i + 2 >= raw.size()) break;
      i += 3;
      out.bad_byte = true;
      break;
    } else {
      // Not a mark the driver writes; keep the byte rather than lose data.
      out.bytes += raw[i++];
    }
  }
  raw.erase(0, i);
  return out;
}

bool has_complete_marked(const std::string& raw) {
  if (raw.empty()) return false;
  if (raw == std::string(1, MARK)) return false;
  return raw != std::string{MARK, '\0'};
}

}  // namespace vox
