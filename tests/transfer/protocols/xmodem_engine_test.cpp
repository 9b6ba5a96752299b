#include "transfer/protocols/xmodem_engine.h"

#include <gtest/gtest.h>

#include "transfer/protocols/memory_files.h"
#include "transfer/protocols/memory_link.h"
#include "transfer/protocols/ymodem.h"

namespace vox::proto {
namespace {

using test::Faults;
using test::MemoryLinkPair;
using test::MemSink;
using test::MemSinkState;
using test::MemSource;
using test::pattern;

// A link that hides the bytes in `hide` from its engine: a sender behind it that never sees
// 'C' acts as a sender that only knows the checksum.
class Hiding final : public TransferLink {
 public:
  Hiding(TransferLink& inner, std::string hide) : inner_(inner), hide_(std::move(hide)) {}
  void send(std::string_view b) override { inner_.send(b); }
  std::string receive(int64_t deadline, std::size_t max) override {
    std::string s = inner_.receive(deadline, max);
    std::erase_if(s, [&](char c) { return hide_.find(c) != std::string::npos; });
    return s;
  }
  void flush_input() override { inner_.flush_input(); }
  int64_t now_ms() override { return inner_.now_ms(); }
  bool cancel_requested() override { return inner_.cancel_requested(); }
  void progress(const TransferProgress& p) override { inner_.progress(p); }

 private:
  TransferLink& inner_;
  std::string hide_;
};

std::string padded(std::string s, std::size_t block, char fill) {
  s.resize((s.size() + block - 1) / block * block, fill);
  return s;
}

struct Outcome {
  TransferResult sent = TransferResult::Done, received = TransferResult::Done;
  MemSinkState file;
  int64_t blocks = 0;
  bool ended = false;
  std::string sender_bytes;
};

Outcome xmodem(const std::string& data, XmodemOptions send_opt, XmodemOptions recv_opt, bool sender_knows_crc = true,
               uint32_t seed = 1, Faults ab = {}, Faults ba = {}) {
  Outcome o;
  MemoryLinkPair pair(seed, ab, ba);
  o.ended = pair.run(
      [&](TransferLink& l) {
        Hiding h(l, sender_knows_crc ? "" : "C");
        MemSource src("F", data);
        XmodemEngine e(h, send_opt);
        o.sent = e.send(src);
        o.blocks = e.progress().blocks;
      },
      [&](TransferLink& l) {
        MemSink sink("F", o.file);
        o.received = XmodemEngine(l, recv_opt).receive(sink);
      });
  o.sender_bytes = pair.sent_by(0);
  return o;
}

TEST(XmodemEngine, EachFormCarriesEverySizeWhole) {
  struct Mode {
    const char* name;
    bool one_k, crc;
    std::size_t tail_block;
  };
  const Mode modes[] = {{"CRC", false, true, 128}, {"1K", true, true, 128}, {"checksum", false, false, 128}};
  for (const Mode& m : modes) {
    for (std::size_t size : {0, 1, 127, 128, 129, 1023, 1024, 1025, 3000, 70000}) {
      SCOPED_TRACE(std::string(m.name) + " " + std::to_string(size));
      const std::string data = pattern(size, static_cast<unsigned>(size));
      XmodemOptions s;
      s.one_k = m.one_k;
      const Outcome o = xmodem(data, s, {}, m.crc);
      ASSERT_TRUE(o.ended);
      EXPECT_EQ(o.sent, TransferResult::Done);
      EXPECT_EQ(o.received, TransferResult::Done);
      EXPECT_TRUE(o.file.finished);
      // XMODEM carries no length: the last block's fill stays, and is never more than 127 bytes.
      EXPECT_EQ(o.file.data, padded(data, m.tail_block, '\x1a'));
      const std::size_t big = m.one_k ? size / 1024 : 0;
      const std::size_t small = (size - big * 1024 + 127) / 128;
      EXPECT_EQ(o.blocks, static_cast<int64_t>(big + small));
      // Each block once, in the agreed form, then EOT twice (the first is refused on purpose).
      EXPECT_EQ(o.sender_bytes.size(), big * 1029 + small * (m.crc ? 133 : 132) + 2);
      if (size > 0) {
        EXPECT_EQ(o.sender_bytes[0], big ? '\x02' : '\x01');
      }
    }
  }
}

}  // namespace
}  // namespace vox::proto
