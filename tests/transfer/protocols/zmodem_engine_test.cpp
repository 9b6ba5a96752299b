// The ZMODEM receiver against the sender on a simulated line: batches of awkward sizes,
// damaged lines, broken-off downloads resumed, cancels from either side, refused files, and
// peers that say nothing or say the wrong thing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>

#include "transfer/protocols/zmodem.h"
#include "transfer/protocols/zmodem_decoder.h"
#include "transfer/protocols/zmodem_header.h"
#include "transfer/protocols/zmodem_subpacket.h"
#include "transfer/protocols/zmodem_sim.h"
#include "transfer/protocols/zmodem_stores.h"

namespace vox::proto {
namespace {

using sim::Faults;
using sim::SimDuplex;
using test::MemoryStore;

std::string random_bytes(std::size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

std::string every_byte_value() {
  std::string s;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 256; ++c) s += static_cast<char>(c);
  s += "@\r@\x8d\x18\x18\x18\x18\x18\x18**\x18" "B00";  // the sequences that mean something on the line
  return s;
}

struct Outcome {
  TransferResult sent, received;
  ZmodemStats send_stats, recv_stats;
  bool finished;  // the run did not get stuck
  int64_t elapsed;
};

Outcome transfer(SimDuplex& line, MemoryStore& from, MemoryStore& to, const ZmodemOptions& sopt = {},
                 const ZmodemOptions& ropt = {}) {
  Outcome o{};
  if (std::getenv("VOX_ZMODEM_TRACE") && !line.on_progress)
    line.on_progress = [&](int end, const TransferProgress& p) {
      std::printf("%lld %s %s %lld err %d %s\n", (long long)line.now(), end ? "recv" : "send", p.file_name.c_str(),
                  (long long)p.bytes, p.errors, p.note.c_str());
    };
  o.finished = line.run([&](TransferLink& l) { o.sent = zmodem_send(l, from, sopt, &o.send_stats); },
                        [&](TransferLink& l) { o.received = zmodem_receive(l, to, ropt, {}, &o.recv_stats); });
  o.elapsed = line.elapsed();
  return o;
}

TEST(ZmodemEngine, BatchOfAwkwardSizesArrivesExactly) {
  MemoryStore from, to;
  const std::size_t sizes[] = {0, 1, 1023, 1024, 1025, 1 << 20};
  for (std::size_t n : sizes) from.to_send.push_back({"f" + std::to_string(n), random_bytes(n, static_cast<uint32_t>(n))});
  from.to_send.push_back({"every", every_byte_value()});
  SimDuplex line;
  Outcome o = transfer(line, from, to);
  ASSERT_TRUE(o.finished);
  EXPECT_EQ(o.sent, TransferResult::Done) << o.send_stats.message;
  EXPECT_EQ(o.received, TransferResult::Done) << o.recv_stats.message;
  EXPECT_EQ(o.recv_stats.files_done, 7);
  EXPECT_EQ(o.send_stats.errors + o.recv_stats.errors, 0);
  for (const auto& f : from.to_send) {
    EXPECT_EQ(to.files[f.name], f.data) << f.name;
    EXPECT_TRUE(to.finished.count(f.name)) << f.name;
    EXPECT_EQ(to.finished_mtime[f.name], 1700000000);
  }
  // 1 MiB at 1000 bytes per ms plus escapes: the stream never waited for a round trip.
  EXPECT_LT(o.elapsed, 2500);
}

TEST(ZmodemEngine, SlowLineWithSmallBufferStillStreams) {
  // 11 bytes per ms and a 4 KiB buffer, 30 ms each way: the window keeps the line busy.
  MemoryStore from, to;
  from.to_send.push_back({"a", random_bytes(200000, 3)});
  SimDuplex line({}, {}, 11, 4096, 30);
  Outcome o = transfer(line, from, to);
  ASSERT_TRUE(o.finished);
  EXPECT_EQ(o.received, TransferResult::Done);
  EXPECT_EQ(to.files["a"], from.to_send[0].data);
  EXPECT_LT(o.elapsed, 200000 * 1.3 / 11 + 2000);
}

TEST(ZmodemEngine, RefusedFileIsSkippedAndTheRestArrive) {
  MemoryStore from, to;
  from.to_send = {{"one", "1111"}, {"two", random_bytes(5000, 2)}, {"three", "333"}};
  to.refuse = {"two"};
  SimDuplex line;
  Outcome o = transfer(line, from, to);
  ASSERT_TRUE(o.finished);
  EXPECT_EQ(o.sent, TransferResult::Done);
  EXPECT_EQ(o.received, TransferResult::Done);
  EXPECT_EQ(o.send_stats.files_skipped, 1);
  EXPECT_EQ(o.send_stats.files_done, 2);
  EXPECT_EQ(to.files["one"], "1111");
  EXPECT_EQ(to.files["three"], "333");
  EXPECT_FALSE(to.files.count("two"));
}

TEST(ZmodemEngine, ExistingFileIsNotOverwrittenWithoutResume) {
  MemoryStore from, to;
  from.to_send = {{"a", "new contents"}};
  to.files["a"] = "old";
  SimDuplex line;
  Outcome o = transfer(line, from, to);
  EXPECT_EQ(o.received, TransferResult::Done);
  EXPECT_EQ(to.files["a"], "old");
  EXPECT_EQ(to.files["a.1"], "new contents");
  EXPECT_EQ(to.offers, (std::vector<std::pair<std::string, bool>>{{"a", false}}));
}

TEST(ZmodemEngine, BrokenOffDownloadResumesToTheExactFile) {
  std::string data = random_bytes(300000, 11);
  MemoryStore from, to;
  from.to_send = {{"big", data}};
  int64_t received_bytes = 0;
  {
    SimDuplex line;
    line.on_progress = [&](int end, const TransferProgress& p) {
      if (end == 1) received_bytes = p.bytes;
    };
    line.cancel = [&](int end, int64_t) { return end == 1 && received_bytes >= 150000; };
    Outcome o = transfer(line, from, to);
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.received, TransferResult::CancelledByUs);
    EXPECT_EQ(o.sent, TransferResult::CancelledByPeer);
    EXPECT_TRUE(to.abandoned.count("big"));
  }
  std::size_t partial = to.files["big"].size();
  ASSERT_GE(partial, 150000u);
  ASSERT_LT(partial, data.size());
  EXPECT_EQ(to.files["big"], data.substr(0, partial));

  MemoryStore again;
  again.to_send = {{"big", data}};
  ZmodemOptions resume;
  resume.offer_resume = true;
  std::string resumed;
  SimDuplex line;
  line.on_progress = [&](int end, const TransferProgress& p) {
    if (p.note.rfind("resuming", 0) == 0) resumed += std::to_string(end) + " " + p.note + ";";
  };
  Outcome o = transfer(line, again, to, resume);
  ASSERT_TRUE(o.finished);
  EXPECT_EQ(o.received, TransferResult::Done);
  EXPECT_EQ(to.files["big"], data);
  std::string at = "resuming at " + std::to_string(partial);
  EXPECT_NE(resumed.find("0 " + at), std::string::npos) << resumed;  // both ends went on from there
  EXPECT_NE(resumed.find("1 " + at), std::string::npos) << resumed;
  EXPECT_EQ(line.stats(0).bytes < static_cast<int64_t>(data.size()), true);
}

TEST(ZmodemEngine, CancelFromEitherSideStopsBothWithinTwoSeconds) {
  for (int side : {0, 1}) {
    MemoryStore from, to;
    from.to_send = {{"a", random_bytes(2 << 20, 5)}};
    SimDuplex line(Faults{}, Faults{}, 200);  // slow enough that the file is far from done
    const int64_t at = 2000;
    int64_t start = line.now();
    int64_t ended[2] = {0, 0};
    line.cancel = [&](int end, int64_t now) { return end == side && now - start >= at; };
    TransferResult r[2];
    ASSERT_TRUE(line.run(
        [&](TransferLink& l) { r[0] = zmodem_send(l, from); ended[0] = l.now_ms(); },
        [&](TransferLink& l) { r[1] = zmodem_receive(l, to); ended[1] = l.now_ms(); }));
    EXPECT_EQ(r[side], TransferResult::CancelledByUs);
    EXPECT_EQ(r[1 - side], TransferResult::CancelledByPeer);
    for (int e : {0, 1}) EXPECT_LE(ended[e] - start - at, 2000) << "side " << side << " end " << e;
  }
}

TEST(ZmodemEngine, FullDiskEndsTheReceiveAndStopsTheSender) {
  MemoryStore from, to;
  from.to_send = {{"a", random_bytes(100000, 4)}, {"b", "never"}};
  to.disk_full_at = 50000;
  SimDuplex line;
  Outcome o = transfer(line, from, to);
  ASSERT_TRUE(o.finished);
  EXPECT_EQ(o.received, TransferResult::FileFailed);
  EXPECT_EQ(o.recv_stats.device_error, ERR_DISK_FULL);
  EXPECT_EQ(o.sent, TransferResult::CancelledByPeer);
  EXPECT_TRUE(to.abandoned.count("a"));
  EXPECT_FALSE(to.files.count("b"));
  EXPECT_LT(o.elapsed, 3000);
}

TEST(ZmodemEngine, SilentPeerTimesOutInBoundedTime) {
  for (int side : {0, 1}) {
    MemoryStore store;
    store.to_send = {{"a", "x"}};
    SimDuplex line;
    TransferResult r{};
    ASSERT_TRUE(line.run(
        [&](TransferLink& l) { r = side == 0 ? zmodem_send(l, store) : zmodem_receive(l, store); },
        [&](TransferLink&) {}));
    EXPECT_EQ(r, TransferResult::TimedOut);
    EXPECT_LE(line.elapsed(), 10 * 10000 + 1000);
  }
}

// A scripted sender's offer of one file: ZFILE with its information, then the data frame's
// header from position 0.
std::string offer_and_start(zm::Escaper& esc, const char* name, int64_t length) {
  using namespace zm;
  std::string s = encode_bin_header(Header::with_flags(ZFILE, ZCBIN), true, esc);
  append_subpacket(s, encode_file_info({name, length, 0, 0, {}, {}}), ZCRCW, true, esc);
  s += encode_bin_header(Header::with_pos(ZDATA, 0), true, esc);
  return s;
}

// A scripted sender: whatever it sends, the receiver answers, and we check what is kept.
TEST(ZmodemEngine, EndPositionMustMatchWhatArrived) {
  using namespace zm;
  MemoryStore to;
  TransferResult r{};
  SimDuplex line;
  ASSERT_TRUE(line.run(
      [&](TransferLink& l) {
        Escaper esc;
        std::string s = offer_and_start(esc, "f", 10);
        append_subpacket(s, "12345", ZCRCE, true, esc);
        s += encode_bin_header(Header::with_pos(ZEOF, 10), true, esc);  // claims 10, 5 came
        l.send(s);
        // Then nothing: the receiver must ask again, never finish the file.
      },
      [&](TransferLink& l) { r = zmodem_receive(l, to); }));
  EXPECT_NE(r, TransferResult::Done);
  EXPECT_FALSE(to.finished.count("f"));
  EXPECT_TRUE(to.abandoned.count("f"));
  EXPECT_EQ(to.files["f"], "12345");
}

TEST(ZmodemEngine, RemoteCommandsAreRefused) {
  using namespace zm;
  MemoryStore to;
  std::string answer;
  SimDuplex line;
  ASSERT_TRUE(line.run(
      [&](TransferLink& l) {
        Escaper esc;
        std::string s = encode_bin_header(Header::with_pos(ZCOMMAND, 0), true, esc);
        append_subpacket(s, std::string("rm -rf /\0", 9), ZCRCW, true, esc);
        l.send(s);
        int64_t until = l.now_ms() + 2000;
        while (l.now_ms() < until) answer += l.receive(until, 100);
        l.send(encode_hex_header(Header::with_pos(ZFIN, 0)));
        l.send("OO");
      },
      [&](TransferLink& l) { (void)zmodem_receive(l, to); }));
  EXPECT_NE(answer.find(encode_hex_header(Header::with_pos(ZCOMPL, 1))), std::string::npos);
}

// A receiver with a small buffer, without CRC-32, that wants control characters escaped:
// the sender uses CRC-16 frames, waits for an acknowledgement after each buffer's worth, and
// sends no control character raw even with our own escaping of them turned off.
TEST(ZmodemEngine, SenderHonoursBufferSizeAndEscctl) {
  using namespace zm;
  MemoryStore from;
  std::string data = random_bytes(10000, 9);
  from.to_send = {{"f", data}};
  ZmodemOptions sopt;
  sopt.escape_controls = false;
  sopt.send_rz_command = false;
  std::string got;
  std::vector<std::size_t> frames;  // bytes between ZDATA and its ZCRCW/ZCRCE
  bool raw_control = false;
  bool crc16_only = true;
  TransferResult r{};
  SimDuplex line;
  ASSERT_TRUE(line.run([&](TransferLink& l) { r = zmodem_send(l, from, sopt); },
                       [&](TransferLink& l) {
                         Header init = Header::with_flags(ZRINIT, CANFDX | ESCCTL);
                         init.b[0] = 0x00;
                         init.b[1] = 0x08;  // 2048 bytes
                         l.send(encode_hex_header(init));
                         Decoder d;
                         std::size_t in_frame = 0;
                         bool data_phase = false;
                         for (int64_t until = l.now_ms() + 20000; l.now_ms() < until;) {
                           std::string b = l.receive(until, 4096);
                           if (data_phase) {
                             for (char c : b) {
                               uint8_t u = static_cast<uint8_t>(c);
                               if ((u & 0x60) == 0 && u != ZDLE && u != 0x11) raw_control = true;
                             }
                           }
                           d.push(b);
                           while (auto e = d.next()) {
                             if (e->kind == Event::Head && e->header.type == ZFILE) continue;
                             if (e->kind == Event::Head && e->header.enc != Encoding::Bin16 &&
                                 e->header.enc != Encoding::Hex)
                               crc16_only = false;
                             if (e->kind == Event::Head && e->header.type == ZDATA) {
                               data_phase = true;
                               in_frame = 0;
                             }
                             if (e->kind == Event::Data && !data_phase) l.send(encode_hex_header(Header::with_pos(ZRPOS, 0)));
                             if (e->kind == Event::Data && data_phase) {
                               got += e->data;
                               in_frame += e->data.size();
                               if (e->end == ZCRCW || e->end == ZCRCE) frames.push_back(in_frame);
                               if (e->end == ZCRCW) l.send(encode_hex_header(Header::with_pos(ZACK, static_cast<uint32_t>(got.size()))));
                             }
                             if (e->kind == Event::Head && e->header.type == ZEOF) {
                               data_phase = false;
                               l.send(encode_hex_header(init));
                             }
                             if (e->kind == Event::Head && e->header.type == ZFIN) {
                               l.send(encode_hex_header(Header::with_pos(ZFIN, 0)));
                               return;
                             }
                           }
                         }
                       }));
  EXPECT_EQ(r, TransferResult::Done);
  EXPECT_EQ(got, data);
  ASSERT_FALSE(frames.empty());
  for (std::size_t f : frames) EXPECT_LE(f, 2048u);
  EXPECT_GE(frames.size(), 5u);
  EXPECT_FALSE(raw_control);
  EXPECT_TRUE(crc16_only);
}

// A line that holds what it is given and delivers it slowly (a stalled modem, a relay):
// whatever the sender puts on it before the receiver's ZRPOS arrives is stale, and its
// restart reaches the receiver only after all of that. So after an error the sender must keep
// only a little unanswered, and a peer that never gets anywhere must be given up with a
// cancel it can still see, within max_tries timeouts.
TEST(ZmodemEngine, AfterAnErrorTheSenderKeepsLittleOnASlowLine) {
  using namespace zm;
  MemoryStore from;
  from.to_send = {{"f", random_bytes(200000, 5)}};
  ZmodemOptions sopt;
  sopt.send_rz_command = false;
  TransferResult r{};
  bool saw_cancel = false;
  int64_t second_rpos_at = 0, sent_before = 0;
  SimDuplex line({}, {}, /*bytes_per_ms=*/2, /*capacity=*/1 << 20);
  line.record = true;
  ASSERT_TRUE(line.run([&](TransferLink& l) { r = zmodem_send(l, from, sopt); },
                       [&](TransferLink& l) {
                         l.send(encode_hex_header(Header::with_flags(ZRINIT, CANFDX | CANOVIO | CANFC32)));
                         Decoder d;
                         int data_seen = 0;
                         for (int64_t until = l.now_ms() + 300000; l.now_ms() < until && !saw_cancel;) {
                           d.push(l.receive(until, 4096));
                           while (auto e = d.next()) {
                             if (e->kind == Event::Cancel) saw_cancel = true;
                             if (e->kind == Event::Head && e->header.type == ZFILE)
                               l.send(encode_hex_header(Header::with_pos(ZRPOS, 0)));
                             // The first data subpacket "arrives damaged": ask for it again,
                             // once, and then never answer (a restart that never gets through).
                             if (e->kind == Event::Data && ++data_seen == 2) {
                               l.send(encode_hex_header(Header::with_pos(ZRPOS, 0)));
                               second_rpos_at = l.now_ms();
                               sent_before = static_cast<int64_t>(line.sent_log(0).size());
                             }
                           }
                         }
                       }));
  EXPECT_EQ(r, TransferResult::TimedOut);
  EXPECT_TRUE(saw_cancel);
  ASSERT_GT(second_rpos_at, 0);
  // With the full window it would put another 32 KiB (and more) behind the restart.
  int64_t after = static_cast<int64_t>(line.sent_log(0).size()) - sent_before;
  EXPECT_LT(after, 8192) << "bytes sent after the ZRPOS";
  EXPECT_LE(line.elapsed(), 300000);
}

// A receiver's ZRPOS and its repeat (it asked again on a timeout, or on the garbage that
// followed) reach the sender one after the other: the sender restarts for the first, and the
// receiver is already taking that restart when the second one makes the sender start over.
// The frame it cuts short must be ended first, or the receiver reads the new header as data,
// fails the CRC and asks again, and every restart breaks the one before it.
TEST(ZmodemEngine, ARestartThatCutsAFrameShortEndsItFirst) {
  using namespace zm;
  MemoryStore from;
  from.to_send = {{"f", random_bytes(100000, 8)}};
  ZmodemOptions sopt;
  sopt.send_rz_command = false;
  int zdata = 0, bad_after_restart = 0;
  TransferResult r{};
  SimDuplex line;
  ASSERT_TRUE(line.run([&](TransferLink& l) { r = zmodem_send(l, from, sopt); },
                       [&](TransferLink& l) {
                         l.send(encode_hex_header(Header::with_flags(ZRINIT, CANFDX | CANOVIO | CANFC32)));
                         Decoder d;
                         bool asked = false;
                         for (int64_t until = l.now_ms() + 30000; l.now_ms() < until && zdata < 3;) {
                           d.push(l.receive(until, 4096));
                           while (auto e = d.next()) {
                             if (e->kind == Event::Head && e->header.type == ZFILE)
                               l.send(encode_hex_header(Header::with_pos(ZRPOS, 0)));
                             if (e->kind == Event::Head && e->header.type == ZDATA) ++zdata;
                             // The first one on the first subpacket, the repeat once the
                             // restart is coming in.
                             if (e->kind == Event::Data && (zdata == 1 ? !asked : zdata == 2 && asked)) {
                               l.send(encode_hex_header(Header::with_pos(ZRPOS, 0)));
                               asked = !asked;
                             }
                             if ((e->kind == Event::BadData || e->kind == Event::BadHead) && zdata >= 2)
                               ++bad_after_restart;
                           }
                         }
                         l.send(CANCEL_SEQUENCE);
                       }));
  EXPECT_EQ(zdata, 3);  // the first frame and two restarts, each header seen
  EXPECT_EQ(bad_after_restart, 0);
  EXPECT_EQ(r, TransferResult::CancelledByPeer);
}

// Requests the sender must not restart for: repeats that arrive together (the receiver
// asked once for each bad thing in our old stream), and a position below what the receiver
// has already acknowledged (it was sent before the receiver got further).
TEST(ZmodemEngine, RepeatedAndOutdatedRequestsRestartOnce) {
  using namespace zm;
  MemoryStore from;
  from.to_send = {{"f", random_bytes(100000, 8)}};
  ZmodemOptions sopt;
  sopt.send_rz_command = false;
  std::vector<uint32_t> restarts;
  SimDuplex line;
  ZmodemStats st;
  ASSERT_TRUE(line.run([&](TransferLink& l) { (void)zmodem_send(l, from, sopt, &st); },
                       [&](TransferLink& l) {
                         l.send(encode_hex_header(Header::with_flags(ZRINIT, CANFDX | CANOVIO | CANFC32)));
                         Decoder d;
                         int data = 0;
                         for (int64_t until = l.now_ms() + 30000; l.now_ms() < until && restarts.size() < 4;) {
                           d.push(l.receive(until, 4096));
                           while (auto e = d.next()) {
                             if (e->kind == Event::Head && e->header.type == ZFILE)
                               l.send(encode_hex_header(Header::with_pos(ZRPOS, 0)));
                             if (e->kind == Event::Head && e->header.type == ZDATA) {
                               restarts.push_back(e->header.pos());
                               data = 0;
                             }
                             if (e->kind != Event::Data || restarts.empty()) continue;
                             ++data;
                             if (restarts.size() == 1 && data == 1) {
                               std::string rpos = encode_hex_header(Header::with_pos(ZRPOS, 0));
                               l.send(rpos + rpos + rpos);
                             }
                             if (restarts.size() == 2 && data == 4) {
                               // Has 1024 of the restart (512-byte subpackets now), then an
                               // old request for 512.
                               l.send(encode_hex_header(Header::with_pos(ZACK, 1024)));
                               l.send(encode_hex_header(Header::with_pos(ZRPOS, 512)));
                             }
                             if (restarts.size() == 2 && data == 6) {
                               l.send(encode_hex_header(Header::with_pos(ZRPOS, 3000)));  // a real one
                             }
                           }
                         }
                         l.send(CANCEL_SEQUENCE);
                       }));
  EXPECT_EQ(restarts, (std::vector<uint32_t>{0, 0, 3000})) << st.message;
}

// With every control character escaped, data "*" then 0x01-0x03 would go out as
// "* ZDLE A/B/C": the start of a header to a receiver searching the rest of a stream it asked
// us to resend (it counts an error and asks again; some give up). No such false start leaves
// the sender: every "* ZDLE A/B/C" in what it sent is a real header.
TEST(ZmodemEngine, DataNeverLooksLikeTheStartOfAHeader) {
  using namespace zm;
  std::string data;
  for (int i = 0; i < 300; ++i) {
    data += std::string("*") + char(1 + i % 3) + "x\xaa" + char(0x81 + i % 3) + "**" + char(2);
    data += random_bytes(static_cast<std::size_t>(i % 7), static_cast<uint32_t>(i));
  }
  data += "*";
  MemoryStore from, to;
  from.to_send = {{"f", data}};
  SimDuplex line;
  line.record = true;
  Outcome o = transfer(line, from, to);
  ASSERT_EQ(o.received, TransferResult::Done);
  EXPECT_EQ(to.files["f"], data);
  const std::string& sent = line.sent_log(0);
  int starts = 0;
  for (std::size_t i = 0; i + 2 < sent.size(); ++i) {
    uint8_t a = static_cast<uint8_t>(sent[i]) & 0x7f, z = static_cast<uint8_t>(sent[i + 1]);
    uint8_t t = static_cast<uint8_t>(sent[i + 2]) & 0x7f;
    if (a == ZPAD && z == ZDLE && t >= ZBIN && t <= ZBIN32) ++starts;
  }
  Decoder d;
  d.push(sent);
  int heads = 0;
  while (auto e = d.next())
    if (e->kind == Event::Head) ++heads;
  EXPECT_EQ(starts, heads);
}

// A ZRINIT that was already there when our ZEOF went out (here said at once with the ZRPOS
// that starts the file) answers something earlier: the file counts as sent only when the
// receiver says ZRINIT after the ZEOF.
TEST(ZmodemEngine, OnlyAZrinitAfterTheEndCountsTheFileAsSent) {
  using namespace zm;
  MemoryStore from;
  from.to_send = {{"f", random_bytes(300, 3)}};
  ZmodemOptions sopt;
  sopt.send_rz_command = false;
  ZmodemStats st;
  TransferResult r{};
  int64_t said_at = -1, sent_at = -1;
  SimDuplex line;
  line.on_progress = [&](int end, const TransferProgress& p) {
    if (end == 0 && p.note == "sent" && sent_at < 0) sent_at = line.now();
  };
  const std::string rinit = encode_hex_header(Header::with_flags(ZRINIT, CANFDX | CANOVIO | CANFC32));
  ASSERT_TRUE(line.run([&](TransferLink& l) { r = zmodem_send(l, from, sopt, &st); },
                       [&](TransferLink& l) {
                         l.send(rinit);
                         Decoder d;
                         int64_t say_at = INT64_MAX;
                         for (int64_t until = l.now_ms() + 30000; l.now_ms() < until;) {
                           d.push(l.receive(std::min(until, say_at), 4096));
                           if (l.now_ms() >= say_at) {
                             l.send(rinit);
                             said_at = l.now_ms();
                             say_at = INT64_MAX;
                           }
                           while (auto e = d.next()) {
                             if (e->kind != Event::Head) continue;
                             if (e->header.type == ZFILE) l.send(encode_hex_header(Header::with_pos(ZRPOS, 0)) + rinit);
                             if (e->header.type == ZEOF && said_at < 0) say_at = l.now_ms() + 3000;
                             if (e->header.type == ZFIN) {
                               l.send(encode_hex_header(Header::with_pos(ZFIN, 0)));
                               return;
                             }
                           }
                         }
                       }));
  EXPECT_EQ(r, TransferResult::Done) << st.message;
  EXPECT_EQ(st.files_done, 1);
  ASSERT_GT(said_at, 0);
  EXPECT_GE(sent_at, said_at);
}

// The end of a stream the receiver has already asked to go back on, arriving seconds after
// its ZRPOS (a line holding data back): the restart is behind it. Another ZRPOS for that
// stale ZEOF would only start the sender over once more, behind everything again.
TEST(ZmodemEngine, LateEndOfAStaleStreamIsNotAnsweredWithAnotherRestart) {
  using namespace zm;
  MemoryStore to;
  std::string data = random_bytes(3000, 4);
  int rpos = 0;
  TransferResult r{};
  SimDuplex line;
  ASSERT_TRUE(line.run(
      [&](TransferLink& l) {
        Escaper esc;
        Decoder d;
        auto pause = [&](int64_t ms) {
          for (int64_t until = l.now_ms() + ms; l.now_ms() < until;) {
            d.push(l.receive(until, 4096));
            while (auto e = d.next())
              if (e->kind == Event::Head && e->header.type == ZRPOS) ++rpos;
          }
        };
        std::string s = encode_bin_header(Header::with_flags(ZFILE, ZCBIN), true, esc);
        append_subpacket(s, encode_file_info({"f", 3000, 0, 0, {}, {}}), ZCRCW, true, esc);
        l.send(s);
        pause(100);
        std::string stream = encode_bin_header(Header::with_pos(ZDATA, 0), true, esc);
        std::string bad;
        append_subpacket(bad, data.substr(0, 1000), ZCRCG, true, esc);
        bad[bad.size() - 1] ^= 0x01;  // its CRC damaged
        stream += bad;
        l.send(stream);
        pause(3000);  // the line holds the rest of the old stream back
        stream.clear();
        append_subpacket(stream, data.substr(1000), ZCRCE, true, esc);
        stream += encode_bin_header(Header::with_pos(ZEOF, 3000), true, esc);
        l.send(stream);
        pause(2000);  // the restart comes only now, after the stale ZEOF
        std::string again = encode_bin_header(Header::with_pos(ZDATA, 0), true, esc);
        append_subpacket(again, data, ZCRCE, true, esc);
        again += encode_bin_header(Header::with_pos(ZEOF, 3000), true, esc);
        l.send(again);
        pause(500);
        l.send(encode_hex_header(Header::with_pos(ZFIN, 0)));
        pause(500);
        l.send("OO");
      },
      [&](TransferLink& l) { r = zmodem_receive(l, to); }));
  EXPECT_EQ(r, TransferResult::Done);
  EXPECT_EQ(to.files["f"], data);
  EXPECT_EQ(rpos, 2);  // the first one, and the one for the damage
}

// A sender that keeps the line busy without ever getting anywhere (the rest of a stale
// stream, restarts that arrive damaged): each of the receiver's timeouts is answered by more
// of the same. It gives up after max_tries timeouts without progress, not max_errors of them
// (over three minutes, longer than the peer waits).
TEST(ZmodemEngine, ReceiverGivesUpOnABusyLineThatNeverMovesOn) {
  using namespace zm;
  MemoryStore to;
  TransferResult r{};
  ZmodemStats st;
  bool saw_cancel = false;
  int64_t last_good = 0;
  SimDuplex line;
  ASSERT_TRUE(line.run(
      [&](TransferLink& l) {
        Escaper esc;
        std::string s = offer_and_start(esc, "f", 100000);
        append_subpacket(s, "good", ZCRCG, true, esc);
        l.send(s);
        last_good = l.now_ms();
        std::mt19937 rng(3);
        Decoder d;
        for (int n = 0; n < 1000 && !saw_cancel; ++n) {
          std::string junk(512, '\0');
          for (auto& c : junk) c = static_cast<char>((rng() & 0x7f) | 0x20);  // no header, no CAN
          l.send(junk);
          d.push(l.receive(l.now_ms() + 1000, 4096));
          while (auto e = d.next())
            if (e->kind == Event::Cancel) saw_cancel = true;
        }
      },
      [&](TransferLink& l) { r = zmodem_receive(l, to, {}, {}, &st); }));
  EXPECT_EQ(r, TransferResult::TimedOut) << st.message;
  EXPECT_TRUE(saw_cancel);
  EXPECT_EQ(to.files["f"], "good");
  EXPECT_FALSE(to.finished.count("f"));
  EXPECT_LE(line.elapsed() - last_good, 10 * 10000 + 3000);
}

// Damaged lines: seeded faults both ways. Whatever the outcome, a file reported done is
// exact and the run ends by itself.
struct FaultCase {
  double rate;
  uint32_t seed;
};

void run_fault_case(const FaultCase& fc, int* done_count) {
  MemoryStore from, to;
  from.to_send = {{"a", random_bytes(1025, fc.seed)}, {"b", random_bytes(40000, fc.seed + 1)}, {"c", every_byte_value()}};
  SimDuplex line(Faults{fc.rate, fc.seed}, Faults{fc.rate, fc.seed + 100});
  Outcome o = transfer(line, from, to);
  ASSERT_TRUE(o.finished) << "stuck: rate " << fc.rate << " seed " << fc.seed;
  for (const auto& f : from.to_send) {
    if (to.finished.count(f.name)) {
      EXPECT_EQ(to.files[f.name], f.data) << f.name << " seed " << fc.seed;
    }
  }
  if (std::getenv("VOX_ZMODEM_SOAK"))
    std::printf("rate %.3f seed %u: sent %d (%s) received %d (%s) files %d, errors %d+%d, %.1f s\n", fc.rate, fc.seed,
                int(o.sent), o.send_stats.message.c_str(), int(o.received), o.recv_stats.message.c_str(),
                o.recv_stats.files_done, o.send_stats.errors, o.recv_stats.errors, o.elapsed / 1000.0);
  if (o.received == TransferResult::Done) {
    EXPECT_EQ(to.finished.size(), 3u) << "seed " << fc.seed;
    ++*done_count;
  }
}

TEST(ZmodemEngine, DamagedLineNeverYieldsAWrongFile) {
  int done = 0;
  for (FaultCase fc : {FaultCase{0.001, 1}, {0.001, 2}, {0.01, 3}, {0.01, 4}}) run_fault_case(fc, &done);
  EXPECT_GE(done, 3);  // recovery works, not just detection
}

// The long soak: VOX_ZMODEM_SOAK=1 ./test_program --gtest_filter='*Soak*'
TEST(ZmodemSoak, TwentyTransfersPerRate) {
  if (!std::getenv("VOX_ZMODEM_SOAK")) GTEST_SKIP() << "set VOX_ZMODEM_SOAK=1 to run";
  for (double rate : {0.001, 0.01}) {
    int done = 0;
    for (uint32_t seed = 1; seed <= 20; ++seed) run_fault_case({rate, seed * 31}, &done);
    std::printf("rate %.3f: %d of 20 done, the rest ended with an error\n", rate, done);
  }
}

}  // namespace
}  // namespace vox::proto
