#include "transfer/protocols/xmodem_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "transfer/protocols/memory_files.h"
#include "transfer/protocols/memory_link.h"
#include "transfer/protocols/ymodem.h"
#include "transfer/protocols/ymodem_header.h"
#include "core/constants.h"
#include "transfer/xmodem_block.h"

namespace vox::proto {
namespace {

using test::Faults;
using test::MemoryLinkPair;
using test::MemSink;
using test::MemSinkState;
using test::MemSource;
using test::pattern;

// A link in front of another that passes everything on; a test's line overrides what its
// fault changes.
class LinkInFront : public TransferLink {
 public:
  explicit LinkInFront(TransferLink& inner) : inner_(inner) {}
  void send(std::string_view b) override { inner_.send(b); }
  std::string receive(int64_t deadline, std::size_t max) override { return inner_.receive(deadline, max); }
  void flush_input() override { inner_.flush_input(); }
  int64_t now_ms() override { return inner_.now_ms(); }
  bool cancel_requested() override { return inner_.cancel_requested(); }
  void progress(const TransferProgress& p) override { inner_.progress(p); }

 protected:
  TransferLink& inner_;
};

// A link that hides the bytes in `hide` from its engine: a sender behind it that never sees
// 'C' acts as a sender that only knows the checksum.
class Hiding final : public LinkInFront {
 public:
  Hiding(TransferLink& inner, std::string hide) : LinkInFront(inner), hide_(std::move(hide)) {}
  std::string receive(int64_t deadline, std::size_t max) override {
    std::string s = inner_.receive(deadline, max);
    std::erase_if(s, [&](char c) { return hide_.find(c) != std::string::npos; });
    return s;
  }

 private:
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
  int64_t elapsed = 0;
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
  o.elapsed = pair.elapsed();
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

// A receive with nobody sending: 'C' three times 3 s apart, then NAK every 10 s, ten
// requests in all; asked for CRC only it keeps to 'C'. A sender with nobody asking waits 60 s.
TEST(XmodemEngine, StartRequestsAndGivingUp) {
  for (bool crc_only : {false, true}) {
    SCOPED_TRACE(crc_only);
    MemoryLinkPair pair;
    TransferResult r{};
    pair.run([](TransferLink&) {},
             [&](TransferLink& l) {
               MemSinkState st;
               MemSink sink("F", st);
               XmodemOptions o;
               o.crc_only = crc_only;
               r = XmodemEngine(l, o).receive(sink);
               EXPECT_TRUE(st.abandoned);
             });
    EXPECT_EQ(r, TransferResult::TimedOut);
    const std::string cancel = std::string(8, '\x18') + std::string(8, '\x08');
    EXPECT_EQ(pair.sent_by(1), (crc_only ? std::string(10, 'C') : "CCC" + std::string(7, '\x15')) + cancel);
    EXPECT_EQ(pair.finished_at(1), 3 * 3000 + 7 * 10000 + 1000);  // and the second of lingering after the cancel
  }
  MemoryLinkPair pair;
  TransferResult r{};
  pair.run(
      [&](TransferLink& l) {
        MemSource src("F", "data");
        r = XmodemEngine(l).send(src);
      },
      [](TransferLink&) {});
  EXPECT_EQ(r, TransferResult::TimedOut);
  EXPECT_EQ(pair.finished_at(0), 60000 + 1000);
}

// Either side's cancel: our side sends eight CANs and eight BSs and returns at once; the
// peer stops at its next read of the line.
TEST(XmodemEngine, CancelFromEitherSideStopsBothQuickly) {
  const std::string cancel = std::string(8, '\x18') + std::string(8, '\x08');
  for (int canceller : {0, 1}) {
    SCOPED_TRACE(canceller ? "receiver cancels" : "sender cancels");
    Faults slow;
    slow.bytes_per_ms = 1;  // 9600 bit/s: a 64 KiB file takes over a minute
    MemoryLinkPair pair(1, slow, slow);
    pair.cancel_at(canceller, 5000);
    Outcome o;
    pair.run(
        [&](TransferLink& l) {
          MemSource src("F", pattern(65536));
          XmodemOptions k;
          k.one_k = true;
          o.sent = XmodemEngine(l, k).send(src);
        },
        [&](TransferLink& l) {
          MemSink sink("F", o.file);
          o.received = XmodemEngine(l).receive(sink);
        });
    EXPECT_EQ(canceller ? o.received : o.sent, TransferResult::CancelledByUs);
    EXPECT_EQ(canceller ? o.sent : o.received, TransferResult::CancelledByPeer);
    EXPECT_TRUE(pair.sent_by(canceller).ends_with(cancel));
    EXPECT_LE(pair.finished_at(canceller), 5000 + 2000);
    EXPECT_LE(pair.finished_at(1 - canceller), 5000 + 2000);
    EXPECT_TRUE(o.file.abandoned);
    EXPECT_GT(o.file.data.size(), 0u);
  }
}

// Some receivers throw away their input after each ACK, so a cancel that came right behind
// a block is lost; the receiver then asks again, and hears the cancel again.
TEST(XmodemEngine, CancelReachesAReceiverThatFlushesAfterEachAck) {
  MemoryLinkPair pair;
  pair.cancel_at(0, 1);  // as soon as the first block is out
  TransferResult sent{};
  bool receiver_stopped = false;
  pair.run(
      [&](TransferLink& l) {
        MemSource src("F", pattern(10000));
        sent = XmodemEngine(l).send(src);
      },
      [&](TransferLink& l) {
        l.send("C");
        std::string got;
        for (int requests = 0; requests < 5 && !receiver_stopped;) {
          const std::string in = l.receive(l.now_ms() + 3000, 4096);
          if (in.empty()) {
            l.send("\x15");  // NAK: ask again
            ++requests;
            continue;
          }
          got += in;
          if (got.size() >= 133 && got[0] == '\x01') {
            l.send("\x06");
            l.flush_input();  // whatever came behind the block is gone
            got.erase(0, 133);
            got.clear();
          } else if (got.starts_with("\x18\x18")) {
            receiver_stopped = true;
          }
        }
      });
  EXPECT_EQ(sent, TransferResult::CancelledByUs);
  EXPECT_TRUE(receiver_stopped);
  EXPECT_LE(pair.finished_at(1), 2000 + 1);
}

// One CAN is line noise: only two in a row cancel.
TEST(XmodemEngine, ALoneCanDoesNotCancel) {
  MemoryLinkPair pair;
  Outcome o;
  const std::string data = pattern(500);
  pair.run(
      [&](TransferLink& l) {
        // Answers the first 'C' with a stray CAN, then sends properly on the next request.
        while (l.receive(l.now_ms() + 1000, 1) != "C") {
        }
        l.send("\x18x");
        MemSource src("F", data);
        o.sent = XmodemEngine(l).send(src);
      },
      [&](TransferLink& l) {
        MemSink sink("F", o.file);
        o.received = XmodemEngine(l).receive(sink);
      });
  EXPECT_EQ(o.received, TransferResult::Done);
  EXPECT_EQ(o.sent, TransferResult::Done);
  EXPECT_EQ(o.file.data, padded(data, 128, '\x1a'));
}

// A sender that sends sound blocks with numbers that do not follow has lost step: NAKs
// cannot mend that, so the receive cancels at once instead of writing anything wrong.
TEST(XmodemEngine, BlocksOutOfStepCancel) {
  MemoryLinkPair pair;
  TransferResult r{};
  MemSinkState st;
  pair.run(
      [&](TransferLink& l) {
        while (l.receive(l.now_ms() + 1000, 1) != "C") {
        }
        l.send(build_crc_block(1, "one", false));
        l.receive(l.now_ms() + 1000, 1);
        l.send(build_crc_block(3, "three", false));
        l.receive(l.now_ms() + 1000, 100);
      },
      [&](TransferLink& l) {
        MemSink sink("F", st);
        r = XmodemEngine(l).receive(sink);
      });
  EXPECT_EQ(r, TransferResult::TooManyErrors);
  EXPECT_EQ(st.data, padded("one", 128, '\0'));
  EXPECT_TRUE(pair.sent_by(1).ends_with(std::string(8, '\x18') + std::string(8, '\x08')));
}

// --- Peers that take one answer for each block ---

// The far end's own buffer of what came from us, so that it can wait on the clock (a line
// holding up what it writes) without losing what arrives meanwhile.
class PeerInput {
 public:
  explicit PeerInput(TransferLink& l) : l_(l) {}
  // The next byte, -1 when none came by deadline.
  int next(int64_t deadline) {
    while (got_.empty()) {
      got_ = l_.receive(deadline, 4096);
      if (got_.empty()) return -1;
    }
    const int c = static_cast<unsigned char>(got_[0]);
    got_.erase(0, 1);
    return c;
  }
  // Waits ms, keeping what comes.
  void hold(int64_t ms) {
    const int64_t until = l_.now_ms() + ms;
    while (l_.now_ms() < until) got_ += l_.receive(until, 4096);
  }
  // Reads until the line has been quiet for quiet_ms or max bytes went by.
  void drain(int64_t quiet_ms, std::size_t max) {
    for (std::size_t n = 0; n < max && next(l_.now_ms() + quiet_ms) >= 0; ++n) {
    }
  }
  TransferLink& link() { return l_; }

 private:
  TransferLink& l_;
  std::string got_;
};

// A sender as many in use: it reads one answer for each block it sends; NAK or 'C' brings
// the block again at once, ACK the next one, anything else is skipped until a NAK or ten
// seconds of silence. `fault` may spoil the first sending of a block: it gets the block and
// sends it (or part of it) itself. Returns true when the receiver took the whole file.
using SendFault = std::function<bool(PeerInput&, long number, const std::string& block)>;
bool one_answer_sender(TransferLink& l, const std::string& data, const SendFault& fault,
                       bool misread_final_ack = false) {
  PeerInput in(l);
  for (int c = 0; c != 'C';) {
    if ((c = in.next(l.now_ms() + 60000)) < 0) return false;
  }
  auto answer_is_ack = [&] {
    int c = in.next(l.now_ms() + 10000);
    while (c >= 0 && c != ACK && c != NAK && c != 'C') c = in.next(l.now_ms() + 10000);
    return c == ACK;
  };
  for (long number = 1; (number - 1) * 128 < static_cast<long>(data.size()); ++number) {
    const std::string block = build_crc_block(number, data.substr((number - 1) * 128, 128), false, '\x1a');
    bool sent = fault && fault(in, number, block);
    for (int tries = 0;; ++tries) {
      if (tries > 10) return false;
      if (!sent) l.send(block);
      sent = false;
      const int c = in.next(l.now_ms() + 10000);
      if (c == ACK) break;
      if (c == NAK || c == 'C' || c < 0) continue;
      if (answer_is_ack()) break;
    }
  }
  bool misread = misread_final_ack;
  for (int tries = 0; tries < 10; ++tries) {
    l.send(std::string(1, EOT));
    const int c = in.next(l.now_ms() + 10000);
    if (c == ACK && misread) {
      misread = false;  // as if the ACK came damaged: EOT again at once
      continue;
    }
    if (c == ACK) return true;
  }
  return false;
}

// A receiver as many in use: a block whose bytes stop for a second, or that is damaged, or
// a stray byte where a block should start, is drained until the line has been quiet for a
// second or 1000 bytes went by, and then refused with NAK. Returns what it took.
std::optional<std::string> draining_receiver(TransferLink& l) {
  PeerInput in(l);
  std::string file;
  int expected = 1;
  l.send("C");
  for (int errors = 0; errors < 10;) {
    int c = in.next(l.now_ms() + 4000);
    if (c == EOT) {
      l.send(std::string(1, ACK));
      return file;
    }
    if (c == SOH || c == STX) {
      std::string b(1, static_cast<char>(c));
      const std::size_t size = any_block_size(b[0], true);
      while (b.size() < size && (c = in.next(l.now_ms() + 1000)) >= 0) b.push_back(static_cast<char>(c));
      const BlockCheck r = check_any_block(b, expected, true);
      if (r.verdict == BlockVerdict::Accepted) {
        file += std::string(r.data);
        expected = (expected + 1) & 0xFF;
        errors = 0;
        l.send(std::string(1, ACK));
        continue;
      }
      if (r.verdict == BlockVerdict::Repeat) {
        l.send(std::string(1, ACK));
        continue;
      }
    }
    ++errors;
    in.drain(1000, 1000);
    l.send(file.empty() ? "C" : std::string(1, NAK));
  }
  return std::nullopt;
}

// The receiver answers each block once: the rest of a block held up on the line, or an EOT
// byte met among the rest of a damaged block, is let go by before the one NAK. Before, the
// held-up rest was read after a NAK, and each EOT byte in it drew another NAK; the sender
// sent the block again for each, the receiver acknowledged every copy, and the sender took
// the spare ACK for the next block, which it then left behind.
TEST(XmodemEngine, EachBlockGetsOneAnswerFromTheReceiver) {
  // Block 3 has two EOT bytes late in it (and no other byte that could start a block);
  // block 4's first sending is damaged, so a sender one block ahead shows.
  std::string data = pattern(6 * 128, 5);
  std::replace_if(data.begin(), data.end(), [](char c) { return c == SOH || c == STX || c == EOT || c == CAN; }, 'x');
  data[2 * 128 + 90] = data[2 * 128 + 110] = EOT;
  auto damage_block_4 = [](PeerInput& in, const std::string& block) {
    std::string bad = block;
    bad[50] ^= 0x10;
    in.link().send(bad);
    return true;
  };
  struct Case {
    const char* name;
    SendFault fault;
  };
  const Case cases[] = {
      {"the rest of block 3 held up 2.1 s",
       [&](PeerInput& in, long n, const std::string& block) {
         if (n == 4) return damage_block_4(in, block);
         if (n != 3) return false;
         in.link().send(std::string_view(block).substr(0, 60));
         in.hold(2100);
         in.link().send(std::string_view(block).substr(60));
         return true;
       }},
      {"block 3 without its SOH",
       [&](PeerInput& in, long n, const std::string& block) {
         if (n == 4) return damage_block_4(in, block);
         if (n != 3) return false;
         in.link().send(std::string_view(block).substr(1));
         return true;
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    MemoryLinkPair pair;
    bool sent = false;
    TransferResult received{};
    MemSinkState st;
    ASSERT_TRUE(pair.run([&](TransferLink& l) { sent = one_answer_sender(l, data, k.fault); },
                         [&](TransferLink& l) {
                           MemSink sink("F", st);
                           received = XmodemEngine(l).receive(sink);
                         }));
    EXPECT_EQ(received, TransferResult::Done);
    EXPECT_TRUE(sent);
    EXPECT_TRUE(st.data == data) << st.data.size() << " bytes";
  }
}

// The last ACK of a file reached the sender damaged, and it sends EOT again at once: that
// is acknowledged too, so the sender does not wait on after the receive has ended.
TEST(XmodemEngine, AnEotRepeatedAfterTheEndIsAcknowledged) {
  MemoryLinkPair pair;
  bool sent = false;
  TransferResult received{};
  MemSinkState st;
  const std::string data = pattern(300, 2);
  pair.run([&](TransferLink& l) { sent = one_answer_sender(l, data, nullptr, true); },
           [&](TransferLink& l) {
             MemSink sink("F", st);
             received = XmodemEngine(l).receive(sink);
           });
  EXPECT_EQ(received, TransferResult::Done);
  EXPECT_TRUE(sent);
  EXPECT_LE(pair.finished_at(1), pair.finished_at(0) + 1000 + 10);  // the second of quiet after the EOT
}

// A sender that hangs up as soon as it has the last ACK: the line lost then does not
// spoil a file that arrived whole, nor does the user's cancel.
TEST(XmodemEngine, TheLineLostOrACancelRightAfterTheEndLeavesTheFileDone) {
  class HangsUpAfterTheEnd final : public LinkInFront {
   public:
    HangsUpAfterTheEnd(TransferLink& inner, bool lost) : LinkInFront(inner), lost_(lost) {}
    void send(std::string_view b) override {
      ended_ = ended_ || (eots_ >= 2 && b == std::string(1, ACK));
      inner_.send(b);
    }
    std::string receive(int64_t deadline, std::size_t max) override {
      if (ended_ && lost_) throw DeviceError(ERR_DEVICE_IO, "line lost");
      std::string s = inner_.receive(deadline, max);
      if (s == std::string(1, EOT)) ++eots_;
      return s;
    }
    bool cancel_requested() override { return ended_ && !lost_; }

   private:
    bool lost_;
    int eots_ = 0;
    bool ended_ = false;
  };
  for (bool lost : {true, false}) {
    SCOPED_TRACE(lost ? "line lost" : "cancel key");
    MemoryLinkPair pair;
    TransferResult received{};
    MemSinkState st;
    const std::string data = pattern(300, 4);
    pair.run(
        [&](TransferLink& l) {
          MemSource src("F", data);
          XmodemEngine(l).send(src);
        },
        [&](TransferLink& l) {
          HangsUpAfterTheEnd line(l, lost);
          MemSink sink("F", st);
          received = XmodemEngine(line).receive(sink);
        });
    EXPECT_EQ(received, TransferResult::Done);
    EXPECT_TRUE(st.finished);
    EXPECT_FALSE(st.abandoned);
    EXPECT_EQ(st.data, padded(data, 128, '\x1a'));
  }
}

// A sender answers a refusal with one copy, once the receiver has gone quiet. Here the
// rest of a 1K block is held up 2.1 s: the receiver drains, refuses, then meets the late
// rest and refuses again a second later. Before, the copy sent at the first refusal ran
// into the second drain, which stops after 1000 bytes and refuses with the copy's tail
// still coming, and so on for every copy after it.
TEST(XmodemEngine, ASenderWaitsForTheReceiverToSettleBeforeSendingAgain) {
  // Our sender's line holds up the rest of its first 1K block.
  class HoldingLine final : public LinkInFront {
   public:
    explicit HoldingLine(TransferLink& inner) : LinkInFront(inner) {}
    void send(std::string_view b) override {
      if (!held_ && b.size() == XMODEM_1K_BLOCK_SIZE) {
        held_ = true;
        inner_.send(b.substr(0, 300));
        const int64_t until = inner_.now_ms() + 2100;
        while (inner_.now_ms() < until) kept_ += inner_.receive(until, 4096);
        b.remove_prefix(300);
      }
      inner_.send(b);
    }
    std::string receive(int64_t deadline, std::size_t max) override {
      if (!kept_.empty()) return std::exchange(kept_, {});
      return inner_.receive(deadline, max);
    }
    void flush_input() override {
      kept_.clear();
      inner_.flush_input();
    }

   private:
    bool held_ = false;
    std::string kept_;
  };
  const std::string data = pattern(4096, 9);
  MemoryLinkPair pair;
  TransferResult sent{};
  std::optional<std::string> got;
  pair.run(
      [&](TransferLink& l) {
        HoldingLine line(l);
        MemSource src("F", data);
        XmodemOptions o;
        o.one_k = true;
        sent = XmodemEngine(line, o).send(src);
      },
      [&](TransferLink& l) { got = draining_receiver(l); });
  EXPECT_EQ(sent, TransferResult::Done);
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(*got == data) << got->size() << " bytes";
}

// --- Answers said before the block they would answer ---

// Each write of either end as one word of a transcript: the sender's block as [number], its
// EOT as [E], its cancel as [X]; the receiver's bytes by letter (A ACK, N NAK, X CAN, C 'C').
class Transcribed final : public LinkInFront {
 public:
  Transcribed(TransferLink& inner, std::string& log, bool sender) : LinkInFront(inner), log_(log), sender_(sender) {}
  void send(std::string_view b) override {
    std::string word;
    if (!sender_) {
      for (char c : b) word += c == ACK ? 'A' : c == NAK ? 'N' : c == CAN ? 'X' : c;
    } else if (b.size() >= 133 && b[0] == SOH) {
      word = "[" + std::to_string(static_cast<unsigned char>(b[1])) + "]";
    } else {
      word = b == std::string(1, EOT) ? "[E]" : b[0] == CAN ? "[X]" : "[?]";
    }
    log_ += (log_.empty() ? "" : " ") + word;
    inner_.send(b);
  }

 private:
  std::string& log_;
  bool sender_;
};

struct Arrival {
  int number;  // the receiver's n-th arrival of a block or an EOT, from 1
  const char* answer;
};

struct StaleCase {
  const char* name;
  std::vector<Arrival> answers;  // said instead of the receiver's own answer
  int damaged = 0;               // the arrival taken as damaged (refused, not kept)
  const char* start = "C";
  int64_t ask_again_ms = 0;      // not reading that long, then 'C' again
  const char* batch;             // the transcript with the engine's own rules
  TransferResult batch_result;
  const char* plain;             // with the file prompt's (a CRC receiver)
  TransferResult plain_result;
};

// A CRC receiver of 128-byte blocks: ACK for a block it takes or has had, NAK for a damaged
// one and for the first EOT, ACK for the second; a block out of step cancels. Returns true
// once it has acknowledged the end of the file.
bool scripted_receiver(TransferLink& l, const StaleCase& k, std::string& file) {
  PeerInput in(l);
  l.send(k.start);
  if (k.ask_again_ms > 0) {
    in.hold(k.ask_again_ms);
    l.send("C");
  }
  int expected = 1;
  bool eot_refused = false;
  for (int arrival = 1;; ++arrival) {
    int c = in.next(l.now_ms() + 20000);
    while (c >= 0 && c != SOH && c != EOT && c != CAN) c = in.next(l.now_ms() + 20000);
    if (c < 0 || c == CAN) return false;
    std::string answer(1, ACK);
    bool end = false;
    if (c == EOT) {
      end = eot_refused;
      if (!eot_refused) answer = std::string(1, NAK);
      eot_refused = true;
    } else {
      std::string b(1, SOH);
      while (b.size() < 133 && (c = in.next(l.now_ms() + 1000)) >= 0) b.push_back(static_cast<char>(c));
      const BlockCheck r = check_any_block(b, expected, true);
      if (arrival == k.damaged) {
        answer = std::string(1, NAK);
      } else if (r.verdict == BlockVerdict::Accepted) {
        file += std::string(r.data);
        expected = (expected + 1) & 0xFF;
      } else if (r.verdict != BlockVerdict::Repeat) {
        l.send(std::string(2, CAN));
        return false;
      }
    }
    for (const Arrival& a : k.answers) {
      if (a.number == arrival) answer = a.answer;
    }
    l.send(answer);
    if (answer.find(CAN) != std::string::npos) return false;
    if (end) return true;
  }
}

// A receiver answers a block once it has it, so what it said before the block went out
// answers something before: a duplicated ACK, noise that reads as one, a request repeated.
// Before, the engine's sender took an ACK already waiting for the next block's answer and so
// ran ahead of the receiver: with the next block damaged, the receiver's NAK then met the
// block after it (the receiver, waiting for the damaged one, cancels), or the sender wrote
// block after block for ACKs said at once and counted the file sent with the receiver still
// asking for its second block; a second ACK of the last block was taken for the EOT's, with
// the receiver waiting for the end. Whatever the receiver said, a send that ends Done has
// given it the whole file.
TEST(XmodemEngine, AnAnswerSaidBeforeABlockWentOutDoesNotAnswerIt) {
  using R = TransferResult;
  const std::string A15(15, ACK);
  const StaleCase cases[] = {
      {"two ACKs at once for block 1, block 2 damaged",
       {{1, "\x06\x06"}},
       2,
       "C",
       0,
       "C [1] AA [2] N [2] A [3] A [E] N [E] A",
       R::Done,
       "C [1] AA [2] N [2] A [3] A [E] N [E] A",
       R::Done},
      {"fifteen ACKs at once for block 1, block 2 damaged",
       {{1, A15.c_str()}},
       2,
       "C",
       0,
       "C [1] AAAAAAAAAAAAAAA [2] N [2] A [3] A [E] N [E] A",
       R::Done,
       "C [1] AAAAAAAAAAAAAAA [2] N [2] A [3] A [E] N [E] A",
       R::Done},
      // The file prompt's rules take a read whole, and a CRC receiver's last word in it
      // (such a receiver may answer a drained block twice): there the NAK behind the ACK
      // brings block 1 again, and the ACK behind a NAK moves on.
      {"an ACK and a NAK at once for block 1",
       {{1, "\x06\x15"}},
       0,
       "C",
       0,
       "C [1] AN [2] A [3] A [E] N [E] A",
       R::Done,
       "C [1] AN [1] A [2] A [3] A [E] N [E] A",
       R::Done},
      {"a NAK and an ACK at once for block 1",
       {{1, "\x15\x06"}},
       0,
       "C",
       0,
       "C [1] NA [1] A [2] A [3] A [E] N [E] A",
       R::Done,
       "C [1] NA [2] A [3] A [E] N [E] A",
       R::Done},
      {"two ACKs at once for the last block",
       {{3, "\x06\x06"}},
       0,
       "C",
       0,
       "C [1] A [2] A [3] AA [E] N [E] A",
       R::Done,
       "C [1] A [2] A [3] AA [E] N [E] A",
       R::Done},
      {"an ACK with a cancel behind it",
       {{1, "\x06\x18\x18"}},
       0,
       "C",
       0,
       "C [1] AXX",
       R::CancelledByPeer,
       "C [1] AXX",
       R::CancelledByPeer},
      {"the request said twice at once",
       {},
       0,
       "CC",
       0,
       "CC [1] A [2] A [3] A [E] N [E] A",
       R::Done,
       "CC [1] A [2] A [3] A [E] N [E] A",
       R::Done},
      // Its 'C' crossed block 1: one refusal, one copy, and the ACK of the first copy goes
      // with the refusal.
      {"the request again before block 1 arrived",
       {},
       0,
       "C",
       3000,
       "C [1] C A [1] A [2] A [3] A [E] N [E] A",
       R::Done,
       "C [1] C A [2] A [3] A [E] N [E] A",
       R::Done},
  };
  const std::string data = pattern(3 * 128, 7);
  for (const StaleCase& k : cases) {
    for (bool plain : {false, true}) {
      SCOPED_TRACE(std::string(k.name) + (plain ? ", the file prompt's rules" : ", the engine's rules"));
      std::string log, file;
      TransferResult sent{};
      bool received = false;
      MemoryLinkPair pair;
      ASSERT_TRUE(pair.run(
          [&](TransferLink& l) {
            Transcribed t(l, log, true);
            MemSource src("F", data);
            XmodemEvents quiet;
            sent = plain ? XmodemEngine(t, XmodemRules::plain(false, false), quiet).send_steps(src)
                         : XmodemEngine(t).send(src);
          },
          [&](TransferLink& l) {
            Transcribed t(l, log, false);
            received = scripted_receiver(t, k, file);
          }));
      EXPECT_EQ(log, plain ? k.plain : k.batch);
      EXPECT_EQ(sent, plain ? k.plain_result : k.batch_result);
      if (sent == TransferResult::Done) {
        EXPECT_TRUE(received);
        EXPECT_TRUE(file == data) << file.size() << " bytes";
      }
    }
  }
}

// --- YMODEM ---

TEST(Ymodem, BatchCarriesNamesExactLengthsAndDates) {
  test::MemStore out, in;
  const std::size_t sizes[] = {0, 1, 127, 1023, 1024, 1025, 70000};
  for (std::size_t size : sizes) {
    out.to_send.push_back({"file" + std::to_string(size) + ".bin", pattern(size, static_cast<unsigned>(size) + 3),
                           1700000000 + static_cast<int64_t>(size)});
  }
  out.to_send.push_back({std::string(300, 'L'), "long name", 0});
  MemoryLinkPair pair;
  TransferResult sent{}, received{};
  int files_sent = 0, files_received = 0;
  ASSERT_TRUE(pair.run(
      [&](TransferLink& l) {
        YmodemBatch y(l);
        sent = y.send(out);
        files_sent = y.files_done();
      },
      [&](TransferLink& l) {
        YmodemBatch y(l);
        received = y.receive(in);
        files_received = y.files_done();
      }));
  EXPECT_EQ(sent, TransferResult::Done);
  EXPECT_EQ(received, TransferResult::Done);
  EXPECT_EQ(files_sent, 8);
  EXPECT_EQ(files_received, 8);
  ASSERT_EQ(in.received_names.size(), out.to_send.size());
  for (std::size_t i = 0; i < out.to_send.size(); ++i) {
    const auto& f = out.to_send[i];
    SCOPED_TRACE(f.name.substr(0, 20));
    EXPECT_EQ(in.received_names[i], f.name);
    const MemSinkState& got = in.received[f.name];
    EXPECT_TRUE(got.finished);
    EXPECT_EQ(got.data, f.data);
    EXPECT_EQ(got.length, static_cast<int64_t>(f.data.size()));
    EXPECT_EQ(got.mtime, f.mtime);
  }
}

TEST(Ymodem, AnEmptyBatchIsJustTheEndBlock) {
  test::MemStore out, in;
  MemoryLinkPair pair;
  TransferResult sent{}, received{};
  pair.run([&](TransferLink& l) { sent = YmodemBatch(l).send(out); },
           [&](TransferLink& l) { received = YmodemBatch(l).receive(in); });
  EXPECT_EQ(sent, TransferResult::Done);
  EXPECT_EQ(received, TransferResult::Done);
  EXPECT_TRUE(in.received_names.empty());
  // The empty block 0 that ends a batch: SOH, 0, FF, 128 NULs and their CRC, 0000.
  EXPECT_EQ(pair.sent_by(0), std::string("\x01\x00\xff", 3) + std::string(128 + 2, '\0'));
}

// lrzsz's rb flushes its line as it leaves, and on a pty that can throw away its answer to
// the end of the batch. Every file is through by then: the sender sends the end once more
// and, met with silence again, is done. Before, it sent it ten times and gave up.
TEST(Ymodem, ASenderWhoseEndOfBatchGoesUnansweredIsDone) {
  // The receiver's line loses what it says after the end-of-batch block came.
  class LosesTheLastAnswer final : public LinkInFront {
   public:
    explicit LosesTheLastAnswer(TransferLink& inner) : LinkInFront(inner) {}
    void send(std::string_view b) override {
      if (!ended_) inner_.send(b);
    }
    std::string receive(int64_t deadline, std::size_t max) override {
      std::string s = inner_.receive(deadline, max);
      seen_ += s;
      ended_ = ended_ || seen_.ends_with(build_crc_block(0, std::string(128, '\0'), false));
      return s;
    }

   private:
    std::string seen_;
    bool ended_ = false;
  };
  test::MemStore out, in;
  out.to_send = {{"a", pattern(3000, 8), 5}};
  MemoryLinkPair pair;
  TransferResult sent{}, received{};
  int64_t end_block_at = 0;
  ASSERT_TRUE(pair.run([&](TransferLink& l) { sent = YmodemBatch(l).send(out); },
                       [&](TransferLink& l) {
                         LosesTheLastAnswer line(l);
                         received = YmodemBatch(line).receive(in);
                         end_block_at = l.now_ms() - MemoryLinkPair::START;
                       }));
  EXPECT_EQ(received, TransferResult::Done);
  EXPECT_EQ(sent, TransferResult::Done);
  EXPECT_EQ(in.received["a"].data, out.to_send[0].data);
  // The end went twice, each met with ten seconds of silence.
  const std::string end = build_crc_block(0, std::string(128, '\0'), false);
  EXPECT_TRUE(pair.sent_by(0).ends_with(end + end));
  EXPECT_EQ(pair.finished_at(0), end_block_at - 1 + 2 * REQUEST_MS);  // 1 ms on the line
}

// A sender that sends what it has at set moments and hears nothing: how a YMODEM receive
// reads an empty file's ending (block 0, then EOT where the data would start) when the
// pieces come in odd orders. Whatever came, a silence is met with requests ('C' at a start,
// NAK inside a file) and the receive ends by itself. Before, an EOT followed at once by
// other bytes, then silence, left the receive waiting for ever without asking.
TEST(Ymodem, AnEmptyFilesEndingInAnyOrderEndsTheReceive) {
  struct Step {
    int64_t after_ms;  // pause before these bytes
    std::string bytes;
  };
  const std::string head = build_crc_block(0, build_ymodem_header({"E.TXT", 0, 0, std::nullopt}), false);
  const std::string end = build_crc_block(0, std::string(128, '\0'), false);
  const std::string eot(1, EOT);
  const std::string cancel = std::string(8, '\x18') + std::string(8, '\x08');
  struct Case {
    const char* name;
    std::vector<Step> steps;
    TransferResult result;
    std::string sent;  // everything the receiver sent
    bool file_done;
  };
  const Case cases[] = {
      {"EOT, EOT alone, end block: the batch ends well",
       {{0, head}, {100, eot}, {1500, eot}, {1500, end}},
       TransferResult::Done,
       "C\x06" "C\x15" "\x06" "C\x06",
       true},
      {"EOT, then EOT together with the end block, then silence",
       {{0, head}, {100, eot}, {1500, eot + end}},
       TransferResult::TimedOut,
       "C\x06" "C\x15" "\x06" "CCCCCCCC" + cancel,
       false},
      {"EOT, then EOT with a noise byte after it, then silence",
       {{0, head}, {100, eot}, {1500, eot + "x"}},
       TransferResult::TimedOut,
       "C\x06" "C\x15" "CCCCCCCC" + cancel,
       false},
      {"EOT together with the end block at once, then silence",
       {{0, head}, {100, eot + end}},
       TransferResult::TimedOut,
       "C\x06" "CCCCCCCCCC" + cancel,
       false},
      {"one EOT, then silence",
       {{0, head}, {100, eot}},
       TransferResult::TooManyErrors,
       "C\x06" "C" + std::string(10, '\x15') + cancel,
       false},
      {"block 0, then silence",
       {{0, head}},
       TransferResult::TimedOut,
       "C\x06" "CCCCCCCCCC" + cancel,
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    MemoryLinkPair pair;
    test::MemStore in;
    TransferResult r{};
    const bool ended = pair.run(
        [&](TransferLink& l) {
          PeerInput ignored(l);
          for (const Step& s : k.steps) {
            ignored.hold(s.after_ms);
            l.send(s.bytes);
          }
        },
        [&](TransferLink& l) { r = YmodemBatch(l).receive(in); }, 1000 * 1000);
    ASSERT_TRUE(ended);
    EXPECT_EQ(r, k.result);
    EXPECT_EQ(pair.sent_by(1), k.sent);
    // Ten requests or ten errors at most, 10 s apart, after the last byte came.
    EXPECT_LE(pair.finished_at(1), 3100 + 10 * 10000 + CANCEL_LINGER_MS + 1000);
    ASSERT_EQ(in.received_names, std::vector<std::string>{"E.TXT"});
    EXPECT_EQ(in.received["E.TXT"].finished, k.file_done);
    EXPECT_EQ(in.received["E.TXT"].abandoned, !k.file_done);
  }
}

// --- Line faults ---

struct FaultRun {
  int done = 0, failed = 0;
};

// Many transfers on a faulty line, seeded: none may end Done with a file that differs,
// and every one ends (virtual time stays below the limit). VOX_FAULT_SEEDS=N runs N seeds
// instead of 20, for a longer search apart from the quick suite.
template <typename Transfer>
FaultRun fault_runs(double rate, int runs, Transfer&& transfer) {
  FaultRun fr;
  const char* more = std::getenv("VOX_FAULT_SEEDS");
  const int seeds = more ? std::max(1, std::atoi(more)) : runs;
  for (int seed = 1; seed <= seeds; ++seed) {
    Faults f;
    f.flip = f.drop = f.insert = rate / 3;
    f.stall = rate / 10;
    f.bytes_per_ms = 11.5;
    if (transfer(static_cast<uint32_t>(seed), f)) {
      ++fr.done;
    } else {
      ++fr.failed;
    }
  }
  return fr;
}

TEST(XmodemEngine, FaultyLinesNeverGiveADamagedFileAndNeverHang) {
  for (double rate : {0.001, 0.01}) {
    for (bool one_k : {false, true}) {
      SCOPED_TRACE(std::to_string(rate) + (one_k ? " 1K" : " CRC"));
      const FaultRun fr = fault_runs(rate, 20, [&](uint32_t seed, Faults f) -> bool {
        const std::string data = pattern(20000, seed);
        XmodemOptions s;
        s.one_k = one_k;
        const Outcome o = xmodem(data, s, {}, true, seed, f, f);
        EXPECT_TRUE(o.ended) << "seed " << seed;
        // A line too bad for the file is given up while the far end still listens: a
        // peer would not wait for ever either.
        EXPECT_LT(o.elapsed, 150000) << "seed " << seed;
        if (o.received == TransferResult::Done) {
          EXPECT_EQ(o.file.data, padded(data, 128, '\x1a')) << "seed " << seed;
        }
        return o.received == TransferResult::Done;
      });
      // The engine must also get through. At 0.1% a 133-byte block is damaged one time in
      // eight and nearly every transfer ends well; a 1029-byte block is damaged two times in
      // three, so ten tries of one block would fail now and then (13 of these 20) if the
      // sender kept to 1K blocks after the first refused one.
      if (rate < 0.005) {
        EXPECT_GE(fr.done * 20, (one_k ? 17 : 18) * (fr.done + fr.failed));
      }
    }
  }
}

TEST(Ymodem, FaultyLinesNeverGiveADamagedFileAndNeverHang) {
  for (double rate : {0.001, 0.01}) {
    SCOPED_TRACE(rate);
    const FaultRun fr = fault_runs(rate, 20, [&](uint32_t seed, Faults f) -> bool {
      test::MemStore out, in;
      out.to_send = {{"a", pattern(5000, seed), 5}, {"b", pattern(1025, seed + 1), 6}, {"c", "", 7}};
      MemoryLinkPair pair(seed, f, f);
      TransferResult received{};
      const bool ended = pair.run([&](TransferLink& l) { YmodemBatch(l).send(out); },
                                  [&](TransferLink& l) { received = YmodemBatch(l).receive(in); });
      EXPECT_TRUE(ended) << "seed " << seed;
      EXPECT_LT(pair.elapsed(), 150000) << "seed " << seed;
      for (const auto& [name, st] : in.received) {
        // Every file the batch finished is exact, whatever became of the batch.
        if (st.finished) {
          const auto it = std::find_if(out.to_send.begin(), out.to_send.end(), [&](auto& x) { return x.name == name; });
          EXPECT_TRUE(it != out.to_send.end() && st.data == it->data) << "seed " << seed << " " << name;
        }
      }
      if (received == TransferResult::Done) {
        EXPECT_EQ(in.received.size(), 3u) << "seed " << seed;
      }
      return received == TransferResult::Done;
    });
    if (rate < 0.005) {
      EXPECT_GE(fr.done * 20, 12 * (fr.done + fr.failed));
    }
  }
}

}  // namespace
}  // namespace vox::proto
