#pragma once
// Spots a remote ZMODEM sender in the text the terminal receives: a whole ZRQINIT or ZFILE
// header, hex or binary, whose CRC is right, even when it is split across reads. The text
// before it is handed back to be shown; the bytes that may be the start of such a header
// (at most MAX_HELD) are held until the next chunk decides. Nothing else is kept: text that
// only looks like the start of a header is shown as soon as it is clear that it is not one.
// Pure: no line, no clock (the caller decides how long held bytes may wait).
#include <cstddef>
#include <string>
#include <string_view>

namespace vox::proto::zm {

class AutostartScanner {
 public:
  // The longest header on the wire: two pads, ZDLE, the form, and a CRC-32 header with
  // every byte escaped (21), with room for the XON/XOFF a line may put in between.
  static constexpr std::size_t MAX_HELD = 32;

  struct Result {
    std::string show;  // show this now
    bool found = false;
    std::string rest;  // when found: the header and everything after it, for the receiver
  };
  Result scan(std::string_view chunk);
  // The bytes held back as a possible start of a header, given up (show them).
  std::string flush();
  std::size_t held() const { return held_.size(); }

 private:
  std::string held_;
};

}  // namespace vox::proto::zm
