#include "transfer/protocols/zmodem_autostart.h"

#include <algorithm>

#include "transfer/protocols/zmodem_decoder.h"
#include "transfer/protocols/zmodem_header.h"

namespace vox::proto::zm {
namespace {

enum class Verdict { No, Maybe, Start };

// What the bytes from a '*' on are: a sender's first header, not one, or too few to tell.
Verdict judge(std::string_view at) {
  // The lead-in ("*" or "**", ZDLE, the form) first: most stars in text go no further, and
  // the decoder is only set up for what may really be a header.
  std::size_t i = 1;
  if (i < at.size() && at[i] == static_cast<char>(ZPAD)) ++i;
  if (i == at.size()) return Verdict::Maybe;
  if (at[i] != static_cast<char>(ZDLE)) return Verdict::No;
  if (++i == at.size()) return Verdict::Maybe;
  const char form = at[i];
  if (form != static_cast<char>(ZBIN) && form != static_cast<char>(ZHEX) && form != static_cast<char>(ZBIN32))
    return Verdict::No;
  // The header itself, through the receiver's own decoder, a byte at a time so that its
  // first event is the verdict on exactly these bytes.
  Decoder d;
  const std::size_t n = std::min(at.size(), AutostartScanner::MAX_HELD);
  for (std::size_t k = 0; k < n; ++k) {
    d.push(at.substr(k, 1));
    if (auto e = d.next()) {
      const bool first = e->kind == Event::Head && (e->header.type == ZRQINIT || e->header.type == ZFILE);
      return first ? Verdict::Start : Verdict::No;
    }
  }
  return at.size() < AutostartScanner::MAX_HELD ? Verdict::Maybe : Verdict::No;
}

}  // namespace

AutostartScanner::Result AutostartScanner::scan(std::string_view chunk) {
  Result r;
  std::string text = std::move(held_);
  held_.clear();
  text.append(chunk);
  for (std::size_t from = 0;;) {
    const std::size_t star = text.find(static_cast<char>(ZPAD), from);
    if (star == std::string::npos) break;
    switch (judge(std::string_view(text).substr(star))) {
      case Verdict::Start:
        r.show = text.substr(0, star);
        r.found = true;
        r.rest = text.substr(star);
        return r;
      case Verdict::Maybe:
        // It runs to the end of what we have: the next chunk decides.
        r.show = text.substr(0, star);
        held_ = text.substr(star);
        return r;
      case Verdict::No:
        from = star + 1;
        break;
    }
  }
  r.show = std::move(text);
  return r;
}

std::string AutostartScanner::flush() {
  std::string h = std::move(held_);
  held_.clear();
  return h;
}

}  // namespace vox::proto::zm
