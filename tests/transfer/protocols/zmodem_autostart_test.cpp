// Auto-start: a sender's first header (ZRQINIT or ZFILE, hex or binary, escaped or not) is
// found at every split, the text before it shown; anything else, however much it looks like
// the start of a header, is shown whole and in order, and no more than a header is held.
#include <gtest/gtest.h>

#include "transfer/protocols/zmodem_autostart.h"

namespace vox::proto::zm {
namespace {

using namespace std::string_literals;

struct Seen {
  std::string shown;
  bool found = false;
  std::string rest;
};

// The text in the given pieces; without a start, what is held at the end is shown too.
Seen feed(const std::vector<std::string_view>& pieces) {
  AutostartScanner s;
  Seen out;
  std::size_t i = 0;
  for (; i < pieces.size() && !out.found; ++i) {
    auto r = s.scan(pieces[i]);
    EXPECT_LT(s.held(), 32u);  // a header's worth at most
    out.shown += r.show;
    if (r.found) {
      out.found = true;
      out.rest = r.rest;
    }
  }
  for (; i < pieces.size(); ++i) out.rest += pieces[i];
  if (!out.found) out.shown += s.flush();
  return out;
}

// Every way to read the text: in chunks of each size, and in two pieces cut at each byte.
std::vector<std::vector<std::string_view>> every_reading(std::string_view text) {
  std::vector<std::vector<std::string_view>> all;
  for (std::size_t chunk = 1; chunk <= text.size(); ++chunk) {
    std::vector<std::string_view> pieces;
    for (std::size_t i = 0; i < text.size(); i += chunk) pieces.push_back(text.substr(i, chunk));
    all.push_back(pieces);
  }
  for (std::size_t cut = 1; cut < text.size(); ++cut) all.push_back({text.substr(0, cut), text.substr(cut)});
  return all;
}

// Read every way, the text shows its first shown bytes and hands the rest to the receiver
// (found), or shows all of itself (shown == text.size()).
void expect_every_reading(const std::string& text, std::size_t shown, const std::string& what) {
  const bool start = shown < text.size();
  for (const auto& pieces : every_reading(text)) {
    Seen s = feed(pieces);
    ASSERT_EQ(s.found, start) << what << ", first piece " << pieces[0].size();
    EXPECT_EQ(s.shown, text.substr(0, shown)) << what << ", first piece " << pieces[0].size();
    EXPECT_EQ(s.rest, text.substr(shown)) << what << ", first piece " << pieces[0].size();
  }
}

struct Case {
  const char* what;
  std::string header;  // a sender's first header, as it is on the wire
};

TEST(ZmodemAutostart, StartsOnASendersHeaderAtEverySplit) {
  const Case cases[] = {
      {"hex ZRQINIT", "**\x18" "B00000000000000\r\x8a\x11"s},
      {"hex ZFILE", "**\x18" "B04000000008906\r\x8a\x11"s},
      {"binary ZRQINIT, CRC-16", "*\x18" "A\x00\x00\x00\x00\x00\x00\x00"s},
      {"binary ZRQINIT, CRC-32", "*\x18" "C\x00\x00\x00\x00\x00\x1d\xf7\x22\xc6"s},
      {"every control escaped, CRC-16", "*\x18" "A\x18@\x18@\x18@\x18@\x18@\x18@\x18@"s},
      {"every control escaped, CRC-32", "*\x18" "C\x18@\x18@\x18@\x18@\x18@\x18]\xf7\x22\xc6"s},
      {"ZDLE and XON escaped inside", "*\x18" "A\x04\x18X\x18Q\x00\x00" "c1"s},
      {"an XON from the line inside", "*\x18" "A\x00\x11\x00\x00\x00\x00\x00\x00"s},
      {"binary ZFILE with its name behind", "*\x18" "C\x04\x00\x00\x00\x00\xdd\x51\xa2\x33" "f1.bin\x00" "5000\x00\x18k"s},
  };
  const std::string before = "rz\r*** Ready to send * files **now*\r\n";
  for (const Case& c : cases) expect_every_reading(before + c.header + "after", before.size(), c.what);
}

TEST(ZmodemAutostart, WhatIsNotASendersHeaderIsShownWholeAndInOrder) {
  const Case cases[] = {
      {"hex ZRQINIT, CRC wrong", "**\x18" "B00000000000001\r\x8a\x11 text"s},
      {"binary ZRQINIT, CRC-16 wrong", "*\x18" "A\x00\x00\x00\x00\x00\x00\x01 text"s},
      {"binary ZRQINIT, CRC-32 wrong", "*\x18" "C\x00\x00\x00\x00\x00\x1d\xf7\x22\xc7 text"s},
      {"a receiver's ZRINIT (whole and right)", "**\x18" "B0100000023be50\r\x8a\x11"s},
      {"hex cut short by text", "**\x18" "B0000000 and then some text"s},
      {"hex lead-in, then text", "**\x18" "B00 ready"s},
      {"binary lead-in, then a dump", "*\x18" "A\x00 binary\x01\x02\x03"s},
      {"binary cut short by a bad escape", "*\x18" "C\x00\x18\x01\x00"s},
      {"five CANs", "**\x18\x18\x18\x18\x18 text"s},
      {"an unknown form", "**\x18" "D00000000000000\r\n"s},
      {"stars and CANs", "*** \x18* *\x18 **\x18\r\n"s},
      {"a lead-in left at the end", "text **\x18" "B0000"s},
      {"a line that keeps sending XON inside", "*\x18" "A"s + std::string(40, '\x11') + "tail"},
      {"a header begun inside the hold of another", "*\x18" "A*\x18" "B0"s},
  };
  for (const Case& c : cases) expect_every_reading(c.header, c.header.size(), c.what);
}

TEST(ZmodemAutostart, NearMissBeforeARealHeaderIsShownFirst) {
  const std::string misses[] = {"**\x18" "B00"s, "*\x18" "A"s, "**\x18" "B0000000000000x"s, "*\x18" "C\x00"s};
  const std::string header = "**\x18" "B00000000000000\r\x8a\x11"s;
  for (const auto& miss : misses) expect_every_reading(miss + header, miss.size(), testing::PrintToString(miss));
}

}  // namespace
}  // namespace vox::proto::zm
