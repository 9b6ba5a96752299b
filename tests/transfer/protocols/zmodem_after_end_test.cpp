// What the receiver hands the terminal after the sender's ZFIN: the remote's own text, never
// the end of the ZFIN header (its CR and LF with the high bit, a stray glyph on the screen),
// whether or not the sender says "OO", and however the bytes are split.
#include <gtest/gtest.h>

#include "transfer/protocols/zmodem.h"
#include "transfer/protocols/zmodem_sim.h"
#include "transfer/protocols/zmodem_stores.h"

namespace vox::proto {
namespace {

using namespace std::string_literals;

// Reads until the text has come (or ms have passed).
void wait_for(TransferLink& l, std::string_view text, int64_t ms) {
  std::string got;
  for (int64_t until = l.now_ms() + ms; got.find(text) == std::string::npos && l.now_ms() < until;)
    got += l.receive(until, 100);
}

TEST(ZmodemAfterEnd, OnlyTheRemotesTextReachesTheTerminal) {
  const std::string zfin = "**\x18" "B0800000000022d"s;
  const struct {
    const char* what;
    std::vector<std::string> after_our_zfin;  // sent 200 ms apart once our ZFIN came
    std::string after_end;
  } cases[] = {
      {"no OO at all", {"\r\x8a"}, ""},
      {"the header's end late, then a prompt", {"\r", "\x8a", "$ "}, "$ "},
      {"OO, then a prompt", {"\r\x8aOO$ "}, "$ "},
      {"OO split", {"\r\x8aO", "O$ "}, "$ "},
      {"a long banner and no OO", {"\r\x8a" + std::string(100, 'b')}, std::string(100, 'b')},
  };
  for (const auto& c : cases) {
    test::MemoryStore to;
    ZmodemStats st;
    TransferResult r{};
    sim::SimDuplex line;
    ASSERT_TRUE(line.run(
        [&](TransferLink& l) {
          wait_for(l, "**\x18" "B01", 1000);  // the receiver's ZRINIT
          // The ZFIN header alone: its CR and LF are among what follows.
          l.send(zfin);
          wait_for(l, zfin, 1000);
          for (const std::string& piece : c.after_our_zfin) {
            l.send(piece);
            (void)l.receive(l.now_ms() + 200, 100);
          }
        },
        [&](TransferLink& l) { r = zmodem_receive(l, to, {}, {}, &st); }))
        << c.what;
    EXPECT_EQ(r, TransferResult::Done) << c.what;
    EXPECT_EQ(st.after_end, c.after_end) << c.what;
  }
}

}  // namespace
}  // namespace vox::proto
