#pragma once
// Spots a remote ZMODEM sender in the text the terminal receives: its ZRQINIT header, in the
// hex form ("**" ZDLE "B00") or a binary one ('*' ZDLE 'A' or 'C', then a zero type byte,
// plain or escaped), even when it is split across reads. The text before it is handed back
// to be shown; a few bytes that may be the start of the header are held until the next
// chunk decides. Pure: no line, no clock.
#include <string>
#include <string_view>

namespace vox::proto::zm {

class AutostartScanner {
 public:
  struct Result {
    std::string show;  // show this now
    bool found = false;
    std::string rest;  // when found: the header and everything after it, for the receiver
  };
  Result scan(std::string_view chunk);
  // Text held back as a possible start of the header (show it when the stream goes quiet,
  // or when auto-start is turned off).
  std::string flush();

 private:
  std::string held_;
};

}  // namespace vox::proto::zm
