#include "transfer/xmodem.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

#include "core/constants.h"
#include "core/failure.h"
#include "core/settings.h"
#include "sim/screen_frames.h"
#include "sim/sim_platform.h"
#include "sim/terminal_fixture.h"
#include "transfer/protocols/crc.h"
#include "transfer/xmodem_block.h"

namespace vox {
namespace {

using sim::Sim;
using sim::TerminalSim;

constexpr int64_t LATENCY = 30;  // ms the far end takes to answer

std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  // The bytes that flow control, the protocol and text handling like to eat.
  const char special[] = {'\0', '\x11', '\x13', '\x18', '\xFF', '\x01', '\x04', '\x06', '\x15', '\x1A', '\r', '\n'};
  for (std::size_t i = 0; i < sizeof special && i < n; ++i) s[i * 7 % n] = special[i];
  return s;
}

// Bytes written out, for comparisons inside the test macros.
std::string seq(std::initializer_list<char> bytes) { return std::string(bytes); }
// The cancel run: eight CANs, then eight backspaces that erase them on a remote that took
// them for text.
const std::string CANCEL_RUN = "\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b";
// What a receiver that gives up sends: a CAN alone, and a second later the cancel run.
const std::string RX_CANCEL = "\x18" + CANCEL_RUN;

// Runs a transfer; the point it handed a failure on to, None when it ended by itself.
template <class F>
Resume handed_on(F&& run) {
  try {
    run();
  } catch (const ResumeSignal& r) {
    return r.where;
  }
  return Resume::None;
}

unsigned char sum_of(std::string_view data) {
  unsigned s = 0;
  for (char c : data) s += static_cast<unsigned char>(c);
  return static_cast<unsigned char>(s);
}

// A block as a sender on the far end builds it: written out here rather than with the
// program's own builder, so the two check each other.
std::string peer_block(int number, std::string data) {
  data.resize(128, '\x1A');
  const auto n = static_cast<char>(number & 0xFF);
  return seq({SOH, n, static_cast<char>(255 - (number & 0xFF))}) + data + static_cast<char>(sum_of(data));
}

// The far end as an XMODEM sender: a NAK brings the block not yet acknowledged (or EOT
// again), an ACK the next block, then EOT, each LATENCY ms later in virtual time.
struct SenderPeer {
  SenderPeer(Sim& s, std::string file) : sim(s), data(std::move(file)) {
    sim.peer.set_responder([this](std::string_view sent) { heard(sent); });
  }
  int block_count() const { return static_cast<int>((data.size() + 127) / 128); }
  std::string block(int n) const { return peer_block(n, data.substr((n - 1) * 128, 128)); }
  std::string padded() const { return data + std::string((128 - data.size() % 128) % 128, '\x1A'); }

  // What goes on the line for a block (number, how often it was sent before); "" sends
  // nothing. The default sends it as it is.
  std::function<std::string(int, int, std::string)> mangle = [](int, int, std::string b) { return b; };
  // Sends a block in pieces this far apart, when set.
  int64_t piece_gap = 0;
  // The first ACK of this block is lost on the way: the sender waits for an answer still.
  int lose_ack_of = 0;

  Sim& sim;
  std::string data;
  int current = 0;  // the block sent last; 0 before the first NAK
  std::map<int, int> attempts;
  bool eot_sent = false, eot_acked = false;
  std::vector<int64_t> nak_times, ack_times, can_times;

  void send_current() {
    std::string b = mangle(current, attempts[current]++, block(current));
    if (piece_gap > 0 && b.size() > 3) {
      std::size_t third = b.size() / 3;
      sim.peer.arrive_at(sim.clock.now_ms() + LATENCY, b.substr(0, third));
      sim.peer.arrive_at(sim.clock.now_ms() + LATENCY + piece_gap, b.substr(third, third));
      sim.peer.arrive_at(sim.clock.now_ms() + LATENCY + 2 * piece_gap, b.substr(2 * third));
      return;
    }
    sim.peer.arrive_at(sim.clock.now_ms() + LATENCY, b);
  }
  void send_eot() {
    eot_sent = true;
    sim.peer.arrive_at(sim.clock.now_ms() + LATENCY, std::string(1, EOT));
  }
  void heard(std::string_view sent) {
    const int64_t now = sim.clock.now_ms();
    for (char c : sent) {
      if (c == NAK) {
        nak_times.push_back(now);
        if (eot_acked) continue;
        if (eot_sent) {
          send_eot();
        } else {
          if (current == 0) current = 1;
          send_current();
        }
      } else if (c == ACK) {
        ack_times.push_back(now);
        if (eot_sent) {
          eot_acked = true;
        } else if (current == lose_ack_of) {
          lose_ack_of = 0;
        } else if (current > 0) {
          if (++current > block_count()) {
            send_eot();
          } else {
            send_current();
          }
        }
      } else if (c == CAN) {
        can_times.push_back(now);
      }
    }
  }
};

// The program as the prompt and the receive start leave it: the terminal set up, the
// capture (an older, longer file) open for appending, the receive active.
void prepare_receive(Sim& s) {
  s.dir.write("DATA.BIN", std::string(1000, 'z'));
  s.prog.st.transfer.receive_file_name = "B:DATA.BIN";
  s.prog.st.transfer.receive_mode = ReceiveMode::Xmodem;
  s.prog.st.transfer.receive_active = true;
  s.prog.capture = std::make_unique<AppendFile>();
  s.prog.capture->open(s.files, "B:DATA.BIN");
}

struct XmodemReceive : ::testing::Test {
  TerminalSim sim;
  Program& p = sim.prog;
  void SetUp() override { prepare_receive(sim); }
  std::string file() const { return sim.dir.read("DATA.BIN"); }
  int64_t start = 0;
  XmodemWork ended;  // the transfer's working state as it ended
  void run() {
    start = sim.clock.now_ms();
    ended = xmodem_receive(p);
  }
  int64_t since_start(int64_t t) const { return t - start; }
  int count(const std::string& text) const {
    int n = 0;
    const std::string all = sim.screen_text();
    for (std::size_t at = 0; (at = all.find(text, at)) != std::string::npos; ++at) ++n;
    return n;
  }
};

TEST_F(XmodemReceive, FileArrivesBlockByBlockAndReplacesTheOldOne) {
  const std::string data = random_bytes(300, 1);
  SenderPeer peer(sim, data);
  run();

  // Three records: the sender's padding of the last block stays in the file.
  EXPECT_TRUE(file() == peer.padded());
  EXPECT_EQ(file().size(), 384u);
  EXPECT_EQ(sim.peer.sent(), seq({NAK, ACK, ACK, ACK, ACK}));
  EXPECT_TRUE(peer.eot_acked);
  // A lone EOT is only taken as the end once nothing follows it for about four seconds.
  ASSERT_EQ(peer.ack_times.size(), 4u);
  EXPECT_NEAR(peer.ack_times[3] - peer.ack_times[2], LATENCY + 4011, 60);

  EXPECT_EQ(sim.row(1), "===RECEIVE FILE WITH XMODEM===");
  EXPECT_EQ(sim.row(2), "");
  EXPECT_EQ(sim.row(3), "***Holding for Start...");
  EXPECT_EQ(sim.row(4), "Received Block # 1 - verified");
  EXPECT_EQ(sim.row(6), "Received Block # 3 - verified");
  EXPECT_EQ(sim.row(7), "***End of File - verified");
  EXPECT_EQ(p.capture, nullptr);  // the text capture was replaced by the record file
}

struct DamagedBlock {
  const char* name;
  std::function<std::string(std::string)> damage;
  const char* message;  // with the number of the block expected
  std::string answer;   // what the program sends for the damaged block
};

// GCC 12 warns of a one-byte write into a zero-sized region when these lambdas are inlined
// through std::function; every block they are given holds at least 132 bytes, and at() would
// throw on a shorter one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
const DamagedBlock DAMAGED[] = {
    {"bad checksum", [](std::string b) { return b.at(131) ^= 0x40, b; }, "**Checksum Error in # 2", {NAK}},
    {"damaged data", [](std::string b) { return b.at(70) ^= 0x01, b; }, "**Checksum Error in # 2", {NAK}},
    {"bad complement", [](std::string b) { return b[2] = 0, b; }, "**Complement Error in # 2", {NAK}},
    {"wrong number", [](std::string b) { return b[1] = 9, b[2] = static_cast<char>(246), b; },
     "**Block # Error in # 2", {NAK}},
    {"long block", [](std::string b) { return b + "xy"; }, "**Long  Block in # 2", {NAK}},
    {"short block", [](std::string b) { return b.substr(0, 120); }, "**Short Block in # 2", {NAK}},
    {"a data byte lost", [](std::string b) { return b.erase(50, 1), b; }, "**Short Block in # 2", {NAK}},
    {"impossible header", [](std::string b) { return b[1] = static_cast<char>(0xFF), b; }, "**Error in SOH",
     {NAK, CR}},
};
#pragma GCC diagnostic pop

TEST_F(XmodemReceive, DamagedBlocksAreRefusedAndTheResentCopyTaken) {
  for (const DamagedBlock& d : DAMAGED) {
    SCOPED_TRACE(d.name);
    TerminalSim s;
    prepare_receive(s);
    const std::string data = random_bytes(3 * 128, 2);
    SenderPeer peer(s, data);
    peer.mangle = [&](int n, int attempt, std::string b) { return n == 2 && attempt == 0 ? d.damage(b) : b; };
    xmodem_receive(s.prog);

    EXPECT_TRUE(s.shows(d.message)) << s.screen_text();
    EXPECT_TRUE(s.dir.read("DATA.BIN") == data);
    EXPECT_EQ(s.peer.sent(), seq({NAK, ACK}) + d.answer + seq({ACK, ACK, ACK}));
    EXPECT_TRUE(s.shows("Received Block # 2 - verified"));
    EXPECT_TRUE(s.shows("***End of File - verified"));
  }
}

TEST_F(XmodemReceive, BlockWhoseAckWasLostIsAcknowledgedAgainAndWrittenOnce) {
  const std::string data = random_bytes(2 * 128, 3);
  SenderPeer peer(sim, data);
  peer.lose_ack_of = 1;
  run();
  EXPECT_TRUE(file() == data);
  // The timeout's NAK brings block 1 again: ACK CR for the repeat, then "Holding" with its
  // NAK. The sender answers both with block 2, and the two copies, read as one, are a long
  // block: one more NAK, and block 2 comes alone.
  EXPECT_EQ(sim.peer.sent(), seq({NAK, ACK, NAK, CR, ACK, CR, NAK, NAK, ACK, ACK}));
  EXPECT_EQ(sim.row(5), "***Timeout");
  EXPECT_EQ(sim.row(6), "**Requesting Next Block");
  EXPECT_EQ(sim.row(7), "***Holding for Start...");
  EXPECT_EQ(sim.row(8), "**Long  Block in # 2");
  EXPECT_EQ(sim.row(9), "Received Block # 2 - verified");
}

TEST_F(XmodemReceive, BlockNumbersWrapAfter255AndARepeatOf255IsRecognised) {
  const std::string data = random_bytes(257 * 128, 4);
  SenderPeer peer(sim, data);
  peer.lose_ack_of = 255;
  run();
  EXPECT_TRUE(file() == data);
  EXPECT_TRUE(sim.showed("**Requesting Next Block"));
  EXPECT_TRUE(sim.showed("Received Block # 256 - verified"));
  EXPECT_TRUE(sim.showed("Received Block # 257 - verified"));
  EXPECT_EQ(ended.expected_block, 2);
}

TEST_F(XmodemReceive, BlockInPiecesIsCollectedAcrossReads) {
  const std::string data = random_bytes(128, 5);
  SenderPeer peer(sim, data);
  peer.piece_gap = 3000;  // under the four seconds a read waits
  run();
  EXPECT_TRUE(file() == data);
  EXPECT_EQ(sim.peer.sent(), seq({NAK, ACK, ACK}));
}

TEST_F(XmodemReceive, SilenceAfterABlockIsATimeoutWithANak) {
  const std::string data = random_bytes(2 * 128, 6);
  SenderPeer peer(sim, data);
  peer.mangle = [](int n, int attempt, std::string b) { return n == 2 && attempt == 0 ? std::string() : b; };
  run();
  EXPECT_TRUE(file() == data);
  EXPECT_EQ(sim.peer.sent(), seq({NAK, ACK, NAK, CR, ACK, ACK}));
  EXPECT_EQ(sim.row(5), "***Timeout");
  // The read after the ACK waited about four seconds.
  ASSERT_EQ(peer.nak_times.size(), 2u);
  EXPECT_NEAR(peer.nak_times[1] - peer.ack_times[0], 4011, 5);
}

TEST_F(XmodemReceive, NoSenderMeansNakEveryTenSecondsThenCancel) {
  SenderPeer peer(sim, "");
  peer.mangle = [](int, int, std::string) { return std::string(); };
  run();
  // NAK at the start, after the first four-second read, then once per ten-second period.
  ASSERT_GE(peer.nak_times.size(), 3u);
  EXPECT_EQ(since_start(peer.nak_times[0]), 0);
  EXPECT_NEAR(since_start(peer.nak_times[1]), 4011, 5);
  EXPECT_NEAR(since_start(peer.nak_times[2]), 14011, 5);
  EXPECT_EQ(peer.nak_times.size(), 11u);
  // The cancel: a CAN, and a second later the run of CANs and backspaces, so that senders
  // wanting CANs in a row stop, and those wanting one alone have read the first by itself.
  ASSERT_EQ(peer.can_times.size(), 9u);
  EXPECT_NEAR(since_start(peer.can_times[0]), 104000, 200);
  EXPECT_EQ(peer.can_times[1] - peer.can_times[0], 1000);
  EXPECT_EQ(sim.peer.sent().substr(sim.peer.sent().size() - 18), NAK + RX_CANCEL);
  EXPECT_TRUE(sim.shows("***Cancelled by Receiver"));
}

TEST_F(XmodemReceive, NoiseBeforeTheFirstBlockIsFlushedAndAskedAgain) {
  const std::string data = random_bytes(128, 7);
  SenderPeer peer(sim, data);
  peer.mangle = [](int n, int attempt, std::string b) { return n == 1 && attempt == 0 ? "noise" + b : b; };
  run();
  EXPECT_TRUE(file() == data);
  EXPECT_EQ(sim.peer.sent(), seq({NAK, NAK, ACK, ACK}));
  // The second NAK came at once; the block it brought was read after the rest of the period.
  ASSERT_EQ(peer.ack_times.size(), 2u);
  EXPECT_NEAR(since_start(peer.ack_times[0]), 10000, 5);
}

TEST_F(XmodemReceive, TwelveBadBlocksInARowCancel) {
  SenderPeer peer(sim, random_bytes(128, 8));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"  // as for DAMAGED above
  peer.mangle = [](int, int, std::string b) { return b.at(131) ^= 1, b; };
#pragma GCC diagnostic pop
  run();
  EXPECT_EQ(count("**Checksum Error in # 1"), 12);
  EXPECT_EQ(sim.peer.sent(), std::string(13, NAK) + RX_CANCEL);
  EXPECT_TRUE(sim.shows("***Cancelled by Receiver"));
  EXPECT_EQ(file(), "");
}

TEST_F(XmodemReceive, LoneCanFromTheSenderCancelsWithoutAnswer) {
  SenderPeer peer(sim, random_bytes(256, 9));
  peer.mangle = [](int n, int, std::string b) { return n == 2 ? std::string(1, CAN) : b; };
  run();
  EXPECT_TRUE(sim.shows("***Cancelled by Transmitter"));
  EXPECT_EQ(sim.peer.sent(), seq({NAK, ACK}));
  EXPECT_EQ(file().size(), 128u);  // what arrived before stays
}

TEST_F(XmodemReceive, TwoCansOrEotWithMoreAreShortBlocks) {
  for (std::string burst : {seq({CAN, CAN}), seq({EOT, 'x'})}) {
    TerminalSim s;
    prepare_receive(s);
    SenderPeer peer(s, random_bytes(256, 10));
    peer.mangle = [&](int n, int attempt, std::string b) { return n == 2 && attempt == 0 ? burst : b; };
    xmodem_receive(s.prog);
    EXPECT_TRUE(s.shows("**Short Block in # 2"));
    EXPECT_TRUE(s.shows("***End of File - verified"));
    EXPECT_EQ(s.dir.read("DATA.BIN"), random_bytes(256, 10));
  }
}

TEST_F(XmodemReceive, CancelKeyBetweenBlocksSendsCan) {
  SenderPeer peer(sim, random_bytes(10 * 128, 11));
  sim.keys.type("x");  // an ordinary key is dropped
  sim.keys.key(keycode::PG_DN, sim.clock.now_ms() + 100);  // PgDn, honoured after the block in progress
  run();
  EXPECT_TRUE(sim.shows("***Cancelled by Receiver"));
  EXPECT_TRUE(sim.peer.sent().ends_with(RX_CANCEL));
  EXPECT_LT(file().size(), 10u * 128);
  EXPECT_TRUE(sim.keys.empty());
}

TEST_F(XmodemReceive, FullDiskCancelsTheReceive) {
  SenderPeer peer(sim, random_bytes(3 * 128, 12));
  peer.mangle = [&](int n, int attempt, std::string b) {
    if (n == 2 && attempt == 0) sim.files.inject_failure(ERR_DISK_FULL);
    return b;
  };
  run();
  EXPECT_TRUE(sim.shows("*** DISK IS FULL"));
  EXPECT_TRUE(sim.shows("***Cancelled by Receiver"));
  EXPECT_EQ(sim.peer.sent(), seq({NAK, ACK}) + RX_CANCEL);
  EXPECT_EQ(file().size(), 128u);
}

TEST_F(XmodemReceive, LineFailuresCostABlockNotTheTransfer) {
  struct LineFailure {
    const char* alert;
    std::function<void(Sim&)> inject;  // as block 2 goes out the first time
  };
  const LineFailure failures[] = {
      {"<<>>", [](Sim& s) { s.peer.fail_next_fetch(ERR_DEVICE_IO); }},
      // An overrun: the recovery sends XOFF and would go to the top of the terminal loop.
      {"<<OVERFLOW>>", [](Sim& s) { s.peer.set_capacity(64); }},
  };
  for (const LineFailure& f : failures) {
    SCOPED_TRACE(f.alert);
    TerminalSim s;
    prepare_receive(s);
    const std::string data = random_bytes(3 * 128, 13);
    SenderPeer peer(s, data);
    peer.mangle = [&](int n, int attempt, std::string b) {
      s.peer.set_capacity(4096);
      if (n == 2 && attempt == 0) f.inject(s);
      return b;
    };
    xmodem_receive(s.prog);
    EXPECT_TRUE(s.shows(f.alert));
    EXPECT_TRUE(s.dir.read("DATA.BIN") == data);
    EXPECT_TRUE(s.shows("***End of File - verified"));
  }
}

TEST_F(XmodemReceive, FailureThatLeavesTheTransferEndsItFirst) {
  SenderPeer peer(sim, random_bytes(3 * 128, 15));
  peer.mangle = [&](int n, int attempt, std::string b) {
    if (n == 2 && attempt == 0) sim.files.inject_failure(ERR_WRITE_PROTECTED);
    return b;
  };
  sim.keys.type(" ", sim.clock.now_ms() + 1000);  // "Correct and hit any key"
  // Start-up runs again from the key file; the receive has been cancelled on the way out.
  EXPECT_EQ(handed_on([&] { xmodem_receive(p); }), Resume::StartupFromKeyFile);
  EXPECT_TRUE(sim.shows("***Cancelled by Receiver"));
  EXPECT_EQ(sim.peer.sent(), seq({NAK, ACK}) + RX_CANCEL);
}

// --- Transmit ---

// The far end as an XMODEM receiver: a NAK to start, then an answer to each block and to
// EOT, LATENCY ms later. It checks every block itself and keeps the data of the good ones.
struct ReceiverPeer {
  explicit ReceiverPeer(Sim& s) : sim(s) {
    sim.peer.set_responder([this](std::string_view sent) { heard(sent); });
  }
  // Its first NAK; one that came before the sender started would be flushed.
  void start(int64_t at_ms) { sim.peer.arrive_at(at_ms, std::string(1, NAK)); }

  // The answer to a sound block (its number, how often it came before); "" answers
  // nothing. The default accepts it.
  std::function<std::string(int, int)> answer = [](int, int) { return std::string(1, ACK); };
  std::function<std::string(int)> eot_answer = [](int) { return std::string(1, ACK); };

  Sim& sim;
  std::string data;
  std::vector<std::string> blocks;  // every block as it arrived
  std::vector<int64_t> block_times;
  int expected = 1;
  int eots = 0, cans = 0, bad = 0;
  std::map<int, int> seen;
  std::string pending;

  void reply(const std::string& r) {
    if (!r.empty()) sim.peer.arrive_at(sim.clock.now_ms() + LATENCY, r);
  }
  void heard(std::string_view sent) {
    pending += sent;
    for (;;) {
      if (pending.empty()) return;
      if (pending[0] == EOT) {
        pending.erase(0, 1);
        reply(eot_answer(eots++));
      } else if (pending[0] == CAN) {
        pending.erase(0, 1);
        ++cans;
      } else if (pending.size() >= 132) {
        const std::string b = pending.substr(0, 132);
        pending.erase(0, 132);
        blocks.push_back(b);
        block_times.push_back(sim.clock.now_ms());
        const int n = static_cast<unsigned char>(b[1]);
        const std::string d = b.substr(3, 128);
        const bool sound = b[0] == SOH && static_cast<unsigned char>(b[2]) == 255 - n &&
                           sum_of(d) == static_cast<unsigned char>(b[131]) && n == (expected & 0xFF);
        if (!sound) {
          ++bad;
          reply(std::string(1, NAK));
          continue;
        }
        const std::string r = answer(expected, seen[expected]++);
        if (r == std::string(1, ACK)) {
          data += d;
          ++expected;
        }
        reply(r);
      } else {
        return;
      }
    }
  }
};

// The program as the transmit start leaves it: the file open, its length taken, the
// transmit active.
// The length the transmit start took of the file.
long long send_length(const Sim& s) { return static_cast<long long>(s.dir.read("SEND.BIN").size()); }

void prepare_transmit(Sim& s, const std::string& bytes) {
  s.dir.write("SEND.BIN", bytes);
  s.prog.st.transfer.transmit_file_name = "B:SEND.BIN";
  s.prog.st.transfer.transmit_mode = TransmitMode::Xmodem;
  s.prog.st.transfer.transmit_active = true;
  s.prog.transmit_file = std::make_unique<RecordFile>();
  s.prog.transmit_file->open(s.files, "B:SEND.BIN", false);
}

struct XmodemTransmit : ::testing::Test {
  TerminalSim sim;
  Program& p = sim.prog;
  void with_file(const std::string& bytes) { prepare_transmit(sim, bytes); }
  int64_t start = 0;
  XmodemWork ended;  // the transfer's working state as it ended
  void run() {
    start = sim.clock.now_ms();
    ended = xmodem_transmit(p, send_length(sim));
  }
  std::string sent_after_blocks(std::size_t blocks) const { return sim.peer.sent().substr(blocks * 132); }
};

TEST_F(XmodemTransmit, FileGoesOutInBlocksThenEot) {
  const std::string data = random_bytes(300, 20);
  with_file(data);
  ReceiverPeer peer(sim);
  peer.start(sim.clock.now_ms() + 500);
  run();

  // The last block is filled with NUL bytes after the file's end.
  EXPECT_EQ(peer.data, data + std::string(84, '\0'));
  EXPECT_EQ(peer.blocks.size(), 3u);
  EXPECT_EQ(peer.bad, 0);
  EXPECT_EQ(peer.eots, 1);
  EXPECT_EQ(sent_after_blocks(3), std::string(1, EOT));
  EXPECT_TRUE(!p.transmit_file || !p.transmit_file->is_open());

  EXPECT_EQ(sim.row(1), "===TRANSMIT FILE WITH XMODEM===");
  EXPECT_EQ(sim.row(2), "");
  EXPECT_EQ(sim.row(3), "***Holding for Start...");
  EXPECT_EQ(sim.row(4), "Sending Block # 1 - verified");
  EXPECT_EQ(sim.row(6), "Sending Block # 3 - verified");
  EXPECT_EQ(sim.row(7), "***Sending End Marker - verified");
}

TEST_F(XmodemTransmit, LengthsAtTheBlockEdges) {
  struct Size {
    std::size_t bytes;
    std::size_t blocks;
  };
  for (Size sz : {Size{0, 1}, Size{128, 1}, Size{129, 2}}) {
    SCOPED_TRACE(sz.bytes);
    TerminalSim s;
    const std::string data = random_bytes(sz.bytes, 21);
    prepare_transmit(s, data);
    ReceiverPeer peer(s);
    peer.start(s.clock.now_ms() + 100);
    xmodem_transmit(s.prog, send_length(s));
    EXPECT_EQ(peer.blocks.size(), sz.blocks);
    EXPECT_EQ(peer.data, data + std::string(sz.blocks * 128 - sz.bytes, '\0'));
    EXPECT_EQ(peer.eots, 1);
  }
}

TEST_F(XmodemTransmit, Block256CarriesNumberZero) {
  const std::string data = random_bytes(257 * 128, 22);
  with_file(data);
  ReceiverPeer peer(sim);
  peer.start(sim.clock.now_ms() + 100);
  run();
  ASSERT_EQ(peer.blocks.size(), 257u);
  EXPECT_EQ(peer.blocks[255][1], '\0');
  EXPECT_EQ(peer.blocks[255][2], '\xFF');
  EXPECT_EQ(peer.blocks[256][1], '\x01');
  EXPECT_TRUE(peer.data == data);
}

TEST_F(XmodemTransmit, NoiseBeforeTheFirstNakIsSkipped) {
  with_file(random_bytes(128, 23));
  ReceiverPeer peer(sim);
  sim.peer.arrive_at(sim.clock.now_ms() + 100, seq({'x', ACK, '\0', NAK}));
  run();
  EXPECT_EQ(peer.blocks.size(), 1u);
  EXPECT_EQ(peer.bad, 0);
  EXPECT_EQ(peer.eots, 1);
}

TEST_F(XmodemTransmit, NakResendsTheSameBlock) {
  const std::string data = random_bytes(2 * 128, 24);
  with_file(data);
  ReceiverPeer peer(sim);
  peer.answer = [](int n, int attempt) { return std::string(1, n == 1 && attempt < 2 ? NAK : ACK); };
  peer.start(sim.clock.now_ms() + 100);
  run();
  ASSERT_EQ(peer.blocks.size(), 4u);
  EXPECT_EQ(peer.blocks[0], peer.blocks[1]);
  EXPECT_EQ(peer.blocks[0], peer.blocks[2]);
  EXPECT_TRUE(peer.data == data);
  EXPECT_EQ(sim.row(4), "Sending Block # 1");
  EXPECT_EQ(sim.row(5), "***Re-sending block...");
  EXPECT_EQ(sim.row(6), "***Re-sending block...- verified");
  EXPECT_EQ(sim.row(7), "Sending Block # 2 - verified");
}

TEST_F(XmodemTransmit, SilenceResendsAfterTenSeconds) {
  const std::string data = random_bytes(128, 25);
  with_file(data);
  ReceiverPeer peer(sim);
  peer.answer = [](int, int attempt) { return attempt == 0 ? std::string() : std::string(1, ACK); };
  peer.start(sim.clock.now_ms() + 100);
  run();
  ASSERT_EQ(peer.blocks.size(), 2u);
  EXPECT_NEAR(peer.block_times[1] - peer.block_times[0], 10000, 5);
  EXPECT_TRUE(peer.data == data);
}

TEST_F(XmodemTransmit, AckWithAnotherByteIsNoAnswer) {
  with_file(random_bytes(128, 26));
  ReceiverPeer peer(sim);
  peer.answer = [](int, int attempt) { return attempt == 0 ? seq({ACK, 'x'}) : std::string(1, ACK); };
  peer.start(sim.clock.now_ms() + 100);
  run();
  ASSERT_EQ(peer.blocks.size(), 2u);  // sent again after the silent period
  EXPECT_NEAR(peer.block_times[1] - peer.block_times[0], 10000, 5);
}

TEST_F(XmodemTransmit, NakAfterEotBringsEotAgain) {
  with_file(random_bytes(128, 27));
  ReceiverPeer peer(sim);
  peer.eot_answer = [](int n) { return std::string(1, n == 0 ? NAK : ACK); };
  peer.start(sim.clock.now_ms() + 100);
  run();
  EXPECT_EQ(peer.blocks.size(), 1u);
  EXPECT_EQ(peer.eots, 2);
  EXPECT_EQ(sent_after_blocks(1), seq({EOT, EOT}));
}

TEST_F(XmodemTransmit, SeventhRefusalOfABlockCancels) {
  with_file(random_bytes(128, 28));
  ReceiverPeer peer(sim);
  peer.answer = [](int, int) { return std::string(1, NAK); };
  peer.start(sim.clock.now_ms() + 100);
  run();
  EXPECT_EQ(peer.blocks.size(), 7u);  // the first and six re-sends
  EXPECT_EQ(sent_after_blocks(7), CANCEL_RUN);
  EXPECT_TRUE(sim.shows("***Cancelled by Transmitter"));
  EXPECT_EQ(ended.error_count, 13);
}

TEST_F(XmodemTransmit, NoNakForTenPeriodsCancels) {
  with_file(random_bytes(128, 29));
  run();
  EXPECT_EQ(sim.peer.sent(), CANCEL_RUN);
  EXPECT_TRUE(sim.shows("***Cancelled by Transmitter"));
  // The cancel goes out after ten periods; a second more listens for a receiver that talks on.
  EXPECT_NEAR(sim.clock.now_ms() - start, 101000, 50);
}

TEST_F(XmodemTransmit, CanFromTheReceiverCancelsWithoutAnswer) {
  for (bool at_start : {true, false}) {
    SCOPED_TRACE(at_start);
    TerminalSim s;
    prepare_transmit(s, random_bytes(512, 30));
    ReceiverPeer peer(s);
    if (at_start) {
      s.peer.arrive_at(s.clock.now_ms() + 100, std::string(1, CAN));
    } else {
      peer.answer = [](int n, int) { return std::string(1, n == 2 ? CAN : ACK); };
      peer.start(s.clock.now_ms() + 100);
    }
    xmodem_transmit(s.prog, send_length(s));
    EXPECT_TRUE(s.shows("***Cancelled by Receiver"));
    EXPECT_EQ(peer.cans, 0);
    EXPECT_EQ(peer.blocks.size(), at_start ? 0u : 2u);
  }
}

TEST_F(XmodemTransmit, CancelKeyWhileWaitingForTheAnswer) {
  with_file(random_bytes(4 * 128, 31));
  ReceiverPeer peer(sim);
  peer.answer = [](int n, int) { return n == 2 ? std::string() : std::string(1, ACK); };
  peer.start(sim.clock.now_ms() + 100);
  sim.keys.key(keycode::PG_UP, sim.clock.now_ms() + 3000);  // PgUp
  run();
  EXPECT_TRUE(sim.shows("***Cancelled by Transmitter"));
  EXPECT_EQ(peer.cans, 8);
  EXPECT_EQ(peer.blocks.size(), 2u);
  EXPECT_LT(sim.clock.now_ms() - start, 5000);
}

// A receiver that read the cancel run with the end of a block and dropped it with the rest
// of its input answers the block: that answer gets the run again.
TEST_F(XmodemTransmit, AReceiverThatAnswersAfterTheCancelGetsItAgain) {
  with_file(random_bytes(4 * 128, 31));
  ReceiverPeer peer(sim);
  peer.answer = [](int n, int) { return n == 2 ? std::string() : std::string(1, ACK); };
  peer.start(sim.clock.now_ms() + 100);
  sim.keys.key(keycode::PG_UP, sim.clock.now_ms() + 3000);
  sim.peer.arrive_at(sim.clock.now_ms() + 3600, std::string(1, ACK));
  run();
  EXPECT_EQ(sent_after_blocks(2), CANCEL_RUN + CANCEL_RUN);
  EXPECT_EQ(peer.blocks.size(), 2u);
}

TEST_F(XmodemTransmit, FailureThatLeavesTheTransferIsCancelledByTheTerminal) {
  with_file(random_bytes(3 * 128, 33));
  ReceiverPeer peer(sim);
  peer.answer = [&](int n, int) {
    if (n == 1) sim.peer.fail_next_send(ERR_DEVICE_TIMEOUT);  // the line stops taking bytes
    return std::string(1, ACK);
  };
  peer.start(sim.clock.now_ms() + 100);
  EXPECT_EQ(handed_on([&] { xmodem_transmit(p, send_length(sim)); }), Resume::TerminalLoopTop);
  EXPECT_TRUE(sim.shows("<<TIMEOUT>><<CHECK MODEM>>"));
  // What the terminal loop does when it finds the transfer left behind.
  ASSERT_TRUE(p.st.transfer.transmit_active);
  cancel_xmodem_transmit(p);
  EXPECT_TRUE(sim.shows("***Cancelled by Transmitter"));
  EXPECT_TRUE(sim.peer.sent().ends_with(CANCEL_RUN));
  EXPECT_EQ(peer.blocks.size(), 1u);
}

TEST_F(XmodemTransmit, LineErrorGoesBackToTheAnswer) {
  const std::string data = random_bytes(3 * 128, 32);
  with_file(data);
  ReceiverPeer peer(sim);
  peer.answer = [&](int n, int) {
    if (n == 2) sim.peer.fail_next_fetch(ERR_DEVICE_IO);
    return std::string(1, ACK);
  };
  peer.start(sim.clock.now_ms() + 100);
  run();
  EXPECT_TRUE(sim.shows("<<>>"));
  EXPECT_TRUE(peer.data == data);
  EXPECT_EQ(peer.eots, 1);
}

// --- From the prompt: the whole command, as the user gives it ---

struct XmodemCommand : ::testing::Test {
  TerminalSim sim;
  Program& p = sim.prog;
  // The command key, then the file specification typed at the prompt.
  void command(int key, const std::string& spec) {
    sim.keys.key(key);
    sim.keys.type(spec + "\r");
    sim.run_terminal();
  }
  void expect_xmodem_frame_then_restored() {
    const auto& f = sim.peer.frames();
    ASSERT_GE(f.size(), 2u);
    EXPECT_EQ(f.front(), (SimLineBackend::FrameCall{'N', 8}));
    EXPECT_EQ(f.back(), (SimLineBackend::FrameCall{p.st.applied.parity[0], std::stoi(p.st.applied.data_bits)}));
  }
};

TEST_F(XmodemCommand, PgDnWithXReceivesTheFile) {
  const std::string data = random_bytes(1000, 40);
  SenderPeer peer(sim, data);
  command(81, "data.bin=x");
  EXPECT_TRUE(sim.dir.read("DATA.BIN") == peer.padded());
  EXPECT_TRUE(sim.showed("***End of File - verified"));
  EXPECT_TRUE(sim.shows("===RECEIPT OF FILE B:DATA.BIN TERMINATED==="));
  EXPECT_FALSE(p.st.transfer.receive_active);
  EXPECT_EQ(p.st.transfer.receive_mode, ReceiveMode::Text);
  ASSERT_EQ(p.st.applied.data_bits, "7");  // the settings keep their values
  expect_xmodem_frame_then_restored();
}

TEST_F(XmodemCommand, PgUpWithXSendsTheFile) {
  const std::string data = random_bytes(1000, 41);
  sim.dir.write("SEND.BIN", data);
  ReceiverPeer peer(sim);
  peer.start(sim.clock.now_ms() + 1000);
  command(73, "send.bin=x");
  EXPECT_EQ(peer.data, data + std::string(24, '\0'));
  EXPECT_TRUE(sim.showed("***Sending End Marker - verified"));
  EXPECT_TRUE(sim.shows("===END OF FILE B:SEND.BIN==="));
  EXPECT_FALSE(p.st.transfer.transmit_active);
  expect_xmodem_frame_then_restored();
}

// --- The CRC and 1K forms ---

// A receiver asking with 'C' that ACKs every block it can check and records their sizes.
struct CrcReceiverPeer {
  explicit CrcReceiverPeer(Sim& s) : sim(s) {
    sim.peer.set_responder([this](std::string_view sent) { heard(sent); });
  }
  Sim& sim;
  std::string pending, data;
  std::vector<std::size_t> sizes;
  std::vector<int64_t> times;  // when each block arrived
  // In place of the answer to the Nth block arriving (0-based): bytes, each after its delay.
  std::map<std::size_t, std::vector<std::pair<int64_t, std::string>>> instead;
  // The same for the answer to the Nth EOT (0-based).
  std::map<int, std::vector<std::pair<int64_t, std::string>>> eot_instead;
  int bad = 0, eots = 0;
  bool done = false;
  void heard(std::string_view sent) {
    pending += sent;
    while (!pending.empty()) {
      if (pending[0] == EOT) {
        pending.erase(0, 1);
        done = true;
        if (auto it = eot_instead.find(eots++); it != eot_instead.end()) {
          for (const auto& [delay, bytes] : it->second) sim.peer.arrive_at(sim.clock.now_ms() + delay, bytes);
          continue;
        }
        sim.peer.arrive_at(sim.clock.now_ms() + LATENCY, std::string(1, ACK));
        continue;
      }
      const std::size_t size = pending[0] == STX ? 1029 : 133;
      if (pending.size() < size) return;
      const std::string b = pending.substr(0, size);
      pending.erase(0, size);
      sizes.push_back(size);
      times.push_back(sim.clock.now_ms());
      if (auto it = instead.find(sizes.size() - 1); it != instead.end()) {
        for (const auto& [delay, bytes] : it->second) sim.peer.arrive_at(sim.clock.now_ms() + delay, bytes);
        continue;
      }
      const std::string d = b.substr(3, size - 5);
      const uint16_t crc = proto::crc16(d);
      if (static_cast<unsigned char>(b[size - 2]) != (crc >> 8) || static_cast<unsigned char>(b[size - 1]) != (crc & 0xFF)) {
        ++bad;
        sim.peer.arrive_at(sim.clock.now_ms() + LATENCY, std::string(1, NAK));
        continue;
      }
      data += d;
      sim.peer.arrive_at(sim.clock.now_ms() + LATENCY, std::string(1, ACK));
    }
  }
};

TEST(XmodemCrcTransmit, AReceiversCAnswersWithCrcBlocksAndOneKSendsWholeKilobytes) {
  struct Case {
    Protocol protocol;
    std::size_t length;
    std::vector<std::size_t> sizes;
  };
  const Case cases[] = {
      {Protocol::Checksum, 300, {133, 133, 133}},
      {Protocol::OneK, 1025, {1029, 133}},
      {Protocol::OneK, 2048 + 129, {1029, 1029, 133, 133}},
      {Protocol::OneK, 1023, {133, 133, 133, 133, 133, 133, 133, 133}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    TerminalSim s;
    const std::string bytes = random_bytes(c.length, 40);
    prepare_transmit(s, bytes);
    s.prog.st.transfer.transmit_protocol = c.protocol;
    CrcReceiverPeer peer(s);
    s.peer.arrive_at(s.clock.now_ms() + 100, "C");
    xmodem_transmit(s.prog, send_length(s));
    EXPECT_TRUE(peer.done);
    EXPECT_EQ(peer.bad, 0);
    EXPECT_EQ(peer.sizes, c.sizes);
    EXPECT_EQ(peer.data.substr(0, bytes.size()), bytes);
    EXPECT_EQ(peer.data.find_first_not_of('\0', bytes.size()), std::string::npos);  // NUL fill
  }
}

// A CRC receiver on a noisy line refuses a damaged 1K block, sometimes twice while it drains
// the rest. One copy goes, once the line has been quiet; the blocks after it go in 128 bytes
// until 32 of them passed at the first try, then 1K again.
TEST(XmodemCrcTransmit, ARefusedOneKBlockIsSentOnceTheLineIsQuietAndSmallBlocksFollow) {
  TerminalSim s;
  const std::string bytes = random_bytes(2 * 1024 + 32 * 128 + 2 * 1024, 41);
  prepare_transmit(s, bytes);
  s.prog.st.transfer.transmit_protocol = Protocol::OneK;
  CrcReceiverPeer peer(s);
  peer.instead[1] = {{LATENCY, std::string(1, NAK)}, {LATENCY + 400, std::string(1, NAK)}};
  s.peer.arrive_at(s.clock.now_ms() + 100, "C");
  xmodem_transmit(s.prog, send_length(s));
  EXPECT_TRUE(peer.done);
  EXPECT_EQ(peer.bad, 0);
  std::vector<std::size_t> want = {1029, 1029, 1029};  // the second one twice: refused, then sent again
  // 33 small ones: the next block is built while the one before is checked, so the one
  // after the 32nd was already small; then 1K, and the 896-byte tail in 128-byte blocks.
  want.insert(want.end(), 33, 133);
  want.push_back(1029);
  want.insert(want.end(), 7, 133);
  EXPECT_EQ(peer.sizes, want);
  EXPECT_GE(peer.times[2] - peer.times[1], LATENCY + 400 + 1500);
  EXPECT_EQ(peer.data, bytes);
}

TEST(XmodemCrcTransmit, ARunOfCansFromACrcReceiverCancels) {
  TerminalSim s;
  prepare_transmit(s, random_bytes(4096, 42));
  s.prog.st.transfer.transmit_protocol = Protocol::OneK;
  CrcReceiverPeer peer(s);
  peer.instead[1] = {{LATENCY, std::string(5, CAN)}};
  s.peer.arrive_at(s.clock.now_ms() + 100, "C");
  const int64_t start = s.clock.now_ms();
  xmodem_transmit(s.prog, send_length(s));
  EXPECT_EQ(peer.sizes.size(), 2u);
  EXPECT_TRUE(s.shows("***Cancelled by Receiver"));
  EXPECT_LT(s.clock.now_ms() - start, 5000);
}

// The end of a transmit to a CRC receiver, in every order the last block's ACK, the EOT and
// the EOT's answer can meet the sender's reads: at once, just inside the ten seconds, just
// after them (the block goes again), refused, with a stale request in front, and not at
// all. lrzsz's rx flushes its line as it leaves, which on a pty can throw its last ACK away
// before it is read: a receiver that took every block and then stays silent has the file.
TEST(XmodemCrcTransmit, TheEndIsReachedWhateverOrderTheLastAnswersCome) {
  using Script = std::vector<std::pair<int64_t, std::string>>;
  const std::string ack(1, ACK), nak(1, NAK);
  struct Case {
    const char* name;
    Script last_block;  // in place of the last block's ACK (empty: the usual one)
    std::map<int, Script> eot_answers;
    int blocks_sent, eots;
    const char* shown;  // the line that says how the end went
    bool finished;
    int64_t took_ms;  // from the first block to the end
  };
  const Case cases[] = {
      {"all at once", {}, {}, 3, 1, "***Sending End Marker - verified", true, 120},
      {"the last ACK just inside the period", {{9990, ack}}, {}, 3, 1, "***Sending End Marker - verified", true, 10080},
      {"the last ACK lost: the block again", {{20000000, ""}}, {}, 4, 1, "***Sending End Marker - verified", true, 10120},
      // The late ACK sends the EOT, and the copy's ACK, coming after it, is taken for the EOT's:
      // the receiver has every block either way, and its own ACK of the EOT follows.
      {"the last ACK just after the period, the EOT's own ACK late",
       {{10010, ack}}, {{0, {{10000, ack}}}}, 4, 1, "***Sending End Marker - verified", true, 10090},
      {"the first EOT refused", {}, {{0, {{LATENCY, nak}}}}, 3, 2,
       "***Sending End Marker ***Sending End Marker - verified", true, 1650},
      {"the EOT's ACK just inside the period", {}, {{0, {{9990, ack}}}}, 3, 1, "***Sending End Marker - verified",
       true, 10080},
      {"a stale request in front of the EOT's ACK", {}, {{0, {{LATENCY, "C" + ack}}}}, 3, 1,
       "***Sending End Marker - verified", true, 120},
      {"the first EOT unanswered, the second acknowledged", {}, {{0, {}}}, 3, 2,
       "***Sending End Marker ***Sending End Marker - verified", true, 10120},
      {"no EOT ever answered: the receiver has left", {}, {{0, {}}, {1, {}}}, 3, 2,
       "***End Marker not acknowledged; every block was", true, 20090},
      {"a run of CANs for the EOT", {}, {{0, {{LATENCY, std::string(5, CAN)}}}}, 3, 1, "***Cancelled by Receiver",
       false, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalSim s;
    const std::string bytes = random_bytes(300, 43);
    prepare_transmit(s, bytes);
    CrcReceiverPeer peer(s);
    if (!c.last_block.empty()) peer.instead[2] = c.last_block;
    peer.eot_instead = c.eot_answers;
    s.peer.arrive_at(s.clock.now_ms() + 100, "C");
    xmodem_transmit(s.prog, send_length(s));
    ASSERT_EQ(peer.times.size(), static_cast<std::size_t>(c.blocks_sent));
    EXPECT_EQ(peer.eots, c.eots);
    EXPECT_TRUE(s.shows(c.shown));
    EXPECT_EQ(s.shows("===END OF FILE B:SEND.BIN==="), c.finished);
    EXPECT_EQ(peer.data.substr(0, 256), bytes.substr(0, 256));
    EXPECT_EQ(s.clock.now_ms() - peer.times[0], c.took_ms);
  }
}

TEST(XmodemCrcReceive, AsksWithCThreeTimesThenFallsBackToNakAndTakesOneKBlocks) {
  TerminalSim s;
  prepare_receive(s);
  s.prog.st.transfer.receive_protocol = Protocol::Crc;
  // A sender that knows only the checksum: it answers the first NAK with a 1K checksum block.
  const std::string data = random_bytes(1024, 41);
  bool sent = false;
  s.peer.set_responder([&](std::string_view got) {
    for (char c : got) {
      if (c == NAK && !sent) {
        sent = true;
        s.peer.arrive_at(s.clock.now_ms() + LATENCY, build_checksum_1k_block(1, data));
      } else if (c == ACK && sent) {
        s.peer.arrive_at(s.clock.now_ms() + LATENCY, std::string(1, EOT));
        sent = false;
      }
    }
  });
  xmodem_receive(s.prog);
  EXPECT_TRUE(s.peer.sent().starts_with("CCC" + std::string(1, NAK)));
  EXPECT_TRUE(s.shows("***End of File - verified"));
  EXPECT_TRUE(s.dir.read("DATA.BIN") == data);
}

// A sender of CRC blocks for a receive of =C: a 'C' or a NAK brings the block not yet
// acknowledged, an ACK the next one, then EOT. With silent_after set it answers nothing
// after that many blocks, as a sender that was killed.
struct CrcSenderPeer {
  CrcSenderPeer(Sim& s, std::string file) : sim(s), data(std::move(file)) {
    sim.peer.set_responder([this](std::string_view sent) {
      for (char c : sent) heard(c);
    });
  }
  Sim& sim;
  std::string data;
  int silent_after = -1;
  int current = 0;
  void heard(char c) {
    if (c == ACK) ++current;
    if (c != ACK && c != NAK && c != 'C') return;
    if (current == 0) current = 1;
    if (current - 1 == silent_after) return;
    if (static_cast<std::size_t>(current - 1) * 128 >= data.size()) {
      sim.peer.arrive_at(sim.clock.now_ms() + LATENCY, std::string(1, EOT));
      return;
    }
    sim.peer.arrive_at(sim.clock.now_ms() + LATENCY, build_crc_block(current, data.substr((current - 1) * 128, 128), false));
  }
};

void prepare_crc_receive(Sim& s) {
  prepare_receive(s);
  s.prog.st.transfer.receive_protocol = Protocol::Crc;
}
// A =K transmit to a receiver that asks for CRC.
void prepare_1k_transmit(Sim& s, const std::string& bytes) {
  prepare_transmit(s, bytes);
  s.prog.st.transfer.transmit_protocol = Protocol::OneK;
  s.peer.arrive_at(s.clock.now_ms() + 100, "C");
}

// The added forms show bytes, rate and errors on row 25 as they go; the checksum form keeps
// its status line.
TEST(XmodemAddedForms, RowTwentyFiveShowsTheirProgress) {
  {
    SCOPED_TRACE("=C receive");
    TerminalSim s;
    prepare_crc_receive(s);
    CrcSenderPeer peer(s, random_bytes(80 * 128, 43));
    xmodem_receive(s.prog);
    EXPECT_TRUE(s.shows("***End of File - verified"));
    // A block every 30 ms; row 25 redrawn with the 1st, 10th, 19th, 28th and 37th, a second
    // and more after the first.
    EXPECT_EQ(sim::frame_row(s, "cps", 25), "\x10 XMODEM-CRC B:DATA.BIN  4,736 bytes  4,266 cps  errors 0" +
                                                 std::string(21, ' ') + "\x11 ");
  }
  {
    SCOPED_TRACE("=K transmit");
    TerminalSim s;
    CrcReceiverPeer peer(s);
    prepare_1k_transmit(s, random_bytes(100 * 1024, 44));
    xmodem_transmit(s.prog, send_length(s));
    EXPECT_TRUE(peer.done);
    // A kilobyte acknowledged every 30 ms.
    EXPECT_EQ(sim::frame_row(s, "cps", 25), "\x10 XMODEM-1K B:SEND.BIN  36,864/102,400 36%  34,133 cps  errors 0  0:02 left" +
                                                 std::string(3, ' ') + "\x11 ");
  }
  {
    SCOPED_TRACE("=X receive");
    TerminalSim s;
    prepare_receive(s);
    SenderPeer peer(s, random_bytes(80 * 128, 45));
    xmodem_receive(s.prog);
    EXPECT_FALSE(s.showed("cps"));
    EXPECT_FALSE(s.showed("XMODEM-"));
  }
}

// A far end that goes quiet in the middle: the added forms say so, and a receive says what it
// kept. (The checksum form's own words for it are in the tests above.)
TEST(XmodemAddedForms, ADeadLineIsToldAsSuch) {
  {
    SCOPED_TRACE("=C receive");
    TerminalSim s;
    prepare_crc_receive(s);
    CrcSenderPeer peer(s, random_bytes(10 * 128, 46));
    peer.silent_after = 2;
    xmodem_receive(s.prog);
    // A 4-second read after the last block, ten periods of asking, and one more read.
    EXPECT_TRUE(s.shows("***No answer for 108 s - cancelled")) << s.screen_text();
    EXPECT_TRUE(s.shows("***Kept B:DATA.BIN, 256 bytes"));
    EXPECT_FALSE(s.shows("***Cancelled by"));
    EXPECT_EQ(s.dir.read("DATA.BIN").size(), 256u);
  }
  {
    SCOPED_TRACE("=K transmit");
    TerminalSim s;
    CrcReceiverPeer peer(s);
    for (std::size_t i = 2; i < 40; ++i) peer.instead[i] = {};
    prepare_1k_transmit(s, random_bytes(10 * 1024, 47));
    xmodem_transmit(s.prog, send_length(s));
    // The third block sent thirteen times, ten seconds apart, unanswered.
    EXPECT_TRUE(s.shows("***No answer for 130 s - cancelled")) << s.screen_text();
    EXPECT_FALSE(s.shows("***Cancelled by"));
  }
  {
    SCOPED_TRACE("=C receive, the user's cancel");
    TerminalSim s;
    prepare_crc_receive(s);
    CrcSenderPeer peer(s, random_bytes(10 * 128, 48));
    peer.silent_after = 2;
    s.keys.key(keycode::PG_DN, s.clock.now_ms() + 5000);
    xmodem_receive(s.prog);
    EXPECT_TRUE(s.shows("***Cancelled by Receiver"));
    EXPECT_TRUE(s.shows("***Kept B:DATA.BIN, 256 bytes"));
  }
}

}  // namespace
}  // namespace vox
