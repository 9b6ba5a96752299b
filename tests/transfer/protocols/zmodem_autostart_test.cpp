// Auto-start: the remote's ZRQINIT is found in every form and at every split, the text
// before it is shown, and ordinary text (stars included) goes by untouched.
#include <gtest/gtest.h>

#include "transfer/protocols/zmodem_autostart.h"
#include "transfer/protocols/zmodem_header.h"
#include "transfer/protocols/zmodem_subpacket.h"

namespace vox::proto::zm {
namespace {

using namespace std::string_literals;

struct Seen {
  std::string shown;
  bool found = false;
  std::string rest;
};

Seen feed(std::string_view text, std::size_t chunk) {
  AutostartScanner s;
  Seen out;
  for (std::size_t i = 0; i < text.size() && !out.found; i += chunk) {
    auto r = s.scan(text.substr(i, chunk));
    out.shown += r.show;
    if (r.found) {
      out.found = true;
      out.rest = r.rest + std::string(text.substr(std::min(text.size(), i + chunk)));
    }
  }
  if (!out.found) out.shown += s.flush();
  return out;
}

TEST(ZmodemAutostart, FindsEveryFormAtEverySplit) {
  Escaper plain(false), ctl(true);
  const std::string headers[] = {
      "rz\r" + encode_hex_header(Header::with_pos(ZRQINIT, 0)),
      encode_bin_header(Header::with_pos(ZRQINIT, 0), false, plain),
      encode_bin_header(Header::with_pos(ZRQINIT, 0), true, plain),
      encode_bin_header(Header::with_pos(ZRQINIT, 0), true, ctl),
  };
  for (const auto& h : headers) {
    std::string before = "Ready to send * files **now*";
    std::string text = before + h + "after";
    std::size_t at = text.find('*', before.size());
    for (std::size_t chunk = 1; chunk <= text.size(); ++chunk) {
      Seen s = feed(text, chunk);
      ASSERT_TRUE(s.found) << "chunk " << chunk;
      EXPECT_EQ(s.shown, text.substr(0, at)) << "chunk " << chunk;
      EXPECT_EQ(s.rest, text.substr(at)) << "chunk " << chunk;
    }
  }
}

TEST(ZmodemAutostart, OrdinaryTextPassesUnchanged) {
  const std::string texts[] = {
      "*** Welcome ***\r\n", "**\x18" "B01 is not a request to receive", "*\x18" "A\x01", "* * *", "end with a star *",
      "**\x18",  // held to the end, then shown
  };
  for (const auto& t : texts) {
    for (std::size_t chunk : {1u, 2u, 100u}) {
      Seen s = feed(t, chunk);
      EXPECT_FALSE(s.found) << t;
      EXPECT_EQ(s.shown, t);
    }
  }
  // What is held never exceeds a header's length, however the stars come.
  AutostartScanner s;
  std::string shown;
  for (int i = 0; i < 1000; ++i) shown += s.scan("**").show;
  EXPECT_LE(s.flush().size(), 6u);
}

}  // namespace
}  // namespace vox::proto::zm
