#include "transfer/protocols/ymodem_header.h"

#include <limits>

namespace vox::proto {
namespace {

constexpr std::size_t SMALL = 128, LARGE = 1024;

std::string octal(uint64_t v) {
  std::string s;
  do {
    s.insert(s.begin(), static_cast<char>('0' + (v & 7)));
    v >>= 3;
  } while (v);
  return s;
}

// A number in base 8 or 10 at the front of text (leading blanks skipped); empty when there
// is none or it overflows. Moves text past what it read.
std::optional<uint64_t> number(std::string_view& text, unsigned base) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  const std::size_t start = i;
  uint64_t v = 0;
  bool overflow = false;
  for (; i < text.size() && text[i] >= '0' && text[i] < static_cast<char>('0' + base); ++i) {
    const unsigned d = static_cast<unsigned>(text[i] - '0');
    if (v > (std::numeric_limits<uint64_t>::max() - d) / base) overflow = true;
    v = v * base + d;
  }
  const bool any = i > start;
  text.remove_prefix(i);
  // A field runs to a blank or the end; anything else glued to the digits spoils it.
  if (!text.empty() && text[0] != ' ') {
    text = {};
    return std::nullopt;
  }
  if (!any || overflow) return std::nullopt;
  return v;
}

}  // namespace

std::string build_ymodem_header(const YmodemHeader& h) {
  std::string fields;
  if (h.length) fields = std::to_string(*h.length < 0 ? 0 : *h.length);
  if (h.length && h.mtime > 0) {
    fields += ' ' + octal(static_cast<uint64_t>(h.mtime));
    fields += ' ' + octal(h.mode.value_or(0100644));
  }
  std::string name = h.name.substr(0, h.name.find('\0'));
  const std::size_t room = LARGE - 1 - fields.size();  // fields are a few dozen bytes at most
  if (name.size() > room) name.resize(room);
  std::string data = name;
  data.push_back('\0');
  data += fields;
  data.resize(data.size() <= SMALL ? SMALL : LARGE, '\0');
  return data;
}

std::string ymodem_end_of_batch() { return std::string(SMALL, '\0'); }

YmodemHeader parse_ymodem_header(std::string_view data) {
  YmodemHeader h;
  const std::size_t nul = data.find('\0');
  h.name = std::string(data.substr(0, nul));
  if (nul == std::string_view::npos || h.name.empty()) return h;
  std::string_view rest = data.substr(nul + 1);
  rest = rest.substr(0, rest.find('\0'));

  const auto length = number(rest, 10);
  if (!length) return h;
  if (*length <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) h.length = static_cast<int64_t>(*length);
  const auto mtime = number(rest, 8);
  if (!mtime) return h;
  if (*mtime <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) h.mtime = static_cast<int64_t>(*mtime);
  const auto mode = number(rest, 8);
  if (mode && *mode <= 0177777) h.mode = static_cast<unsigned>(*mode);
  return h;
}

}  // namespace vox::proto
