#include "platform/serial/serial_line.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/base/errors.h"
#include "sim/sim_line.h"
#include "sim/virtual_clock.h"

namespace vox {
namespace {

// The receive buffer in front of the device, written out.
constexpr std::size_t BUFFER = 65536;

int code_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const DeviceError& e) {
    return e.code();
  }
  return 0;
}

// COM1 has a simulated peer whose device queue is larger than the program's buffer, so the
// buffer can fill while the device still holds more; COM2 has no device.
class SerialLineTest : public ::testing::Test {
 protected:
  VirtualClock clock;
  SimLineBackend* sim = nullptr;
  int made = 0;
  SerialLine line{[this](int port) -> std::unique_ptr<LineBackend> {
    if (port != 1) return nullptr;
    ++made;
    auto b = std::make_unique<SimLineBackend>(clock, 3 * BUFFER);
    sim = b.get();
    return b;
  }};

  void open_default() { line.open("COM1:300,E,7,1,CS,DS"); }
};

std::string pattern(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(i * 7 + i / 256);
  return s;
}

TEST_F(SerialLineTest, OpensTheParsedSpecAndKeepsTheBackendAcrossReopens) {
  line.open("com1:1200,n,8,1,RS");
  ASSERT_TRUE(line.is_open());
  ASSERT_NE(sim, nullptr);
  EXPECT_EQ(line.backend(), sim);
  EXPECT_EQ(line.spec().speed, 1200);
  EXPECT_TRUE(sim->dtr());
  EXPECT_FALSE(sim->rts());
  line.close();
  EXPECT_FALSE(sim->dtr());
  EXPECT_EQ(line.backend(), nullptr);
  line.open("COM1:300,E,7,1");
  EXPECT_EQ(made, 1);
  ASSERT_EQ(sim->opens().size(), 2u);
  // Port, speed, parity, data and stop bits, RTS raised, the CTS, DSR and CD waits (ms), LF
  // after CR, parity errors reported. RS: RTS stays down and CTS is not waited for.
  EXPECT_EQ(sim->opens()[0], (OpenSpec{1, 1200, 'N', 8, 1, false, 0, 1000, 0, false, false}));
  EXPECT_EQ(sim->opens()[1], (OpenSpec{1, 300, 'E', 7, 1, true, 1000, 1000, 0, false, false}));
  EXPECT_EQ(sim->closes(), 1);
  EXPECT_TRUE(sim->rts());
}

TEST_F(SerialLineTest, OpenFailuresLeaveTheLineClosed) {
  EXPECT_EQ(code_of([&] { line.open("COM1:0,E,7,1"); }), ERR_BAD_FILE_NAME);
  EXPECT_EQ(made, 0);  // nothing is touched for a bad spec
  EXPECT_EQ(code_of([&] { line.open("COM2:300,E,7,1"); }), ERR_DEVICE_UNAVAILABLE);
  EXPECT_FALSE(line.is_open());

  open_default();
  EXPECT_EQ(code_of([&] { line.open("COM1:300,E,7,1"); }), ERR_FILE_ALREADY_OPEN);
  line.close();

  sim->fail_open(ERR_DEVICE_UNAVAILABLE);
  EXPECT_EQ(code_of([&] { open_default(); }), ERR_DEVICE_UNAVAILABLE);
  EXPECT_FALSE(line.is_open());
  sim->refuse_specs([](const OpenSpec& s) { return s.data_bits == 4; });
  EXPECT_EQ(code_of([&] { line.open("COM1:300,E,4,1"); }), ERR_BAD_FILE_NAME);
  EXPECT_FALSE(line.is_open());
  open_default();
  EXPECT_TRUE(line.is_open());
}

TEST_F(SerialLineTest, EveryOperationOnAClosedLineIsBadFileNumber) {
  const std::function<void()> ops[] = {
      [&] { line.bytes_waiting(); },         [&] { line.free_space(); },
      [&] { line.read(1); },                 [&] { line.write("x"); },
      [&] { line.write_line("x"); },         [&] { line.send_break(1); },
      [&] { line.set_frame(1, 'N', 8); },    [&] { line.transmitter_empty(1); },
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& op : ops) EXPECT_EQ(code_of(op), ERR_BAD_FILE_NUMBER);
    open_default();
    line.close();
    line.close();  // harmless
  }
  WaitSet ws;
  line.add_wait(ws);
  EXPECT_FALSE(ws.deadline_ms);
  EXPECT_TRUE(ws.read_fds.empty());
}

TEST_F(SerialLineTest, CountsBufferedAndDevicePendingBytesAndReadsInOrder) {
  open_default();
  EXPECT_EQ(line.bytes_waiting(), 0u);
  EXPECT_EQ(line.free_space(), BUFFER);
  sim->arrive("hello");
  EXPECT_EQ(line.bytes_waiting(), 5u);
  EXPECT_EQ(line.free_space(), BUFFER - 5);
  EXPECT_EQ(line.read(2), "he");
  EXPECT_EQ(line.read(100), "llo");
  EXPECT_EQ(line.read(100), "");

  // More than the buffer holds: the rest waits in the device and still counts.
  const std::string big = pattern(BUFFER + 1000);
  sim->arrive(big);
  EXPECT_EQ(line.bytes_waiting(), big.size());
  EXPECT_EQ(line.free_space(), 0u);
  EXPECT_EQ(line.read(10), big.substr(0, 10));
  EXPECT_EQ(line.bytes_waiting(), big.size() - 10);
  EXPECT_EQ(line.read(line.bytes_waiting()), big.substr(10));
}

// Counts what the line asks of its device.
struct CountingBackend final : LineBackend {
  SimLineBackend sim;
  int fetches = 0, counts = 0;
  explicit CountingBackend(VirtualClock& clock) : sim(clock, 4 * BUFFER) {}
  void open(const OpenSpec& spec) override { sim.open(spec); }
  void close() override { sim.close(); }
  bool is_open() const override { return sim.is_open(); }
  std::size_t pending() override { ++counts; return sim.pending(); }
  std::size_t fetch(char* buf, std::size_t max) override { ++fetches; return sim.fetch(buf, max); }
  void send(std::string_view bytes) override { sim.send(bytes); }
  void send_break() override {}
  void set_frame(char, int) override {}
  bool transmitter_empty() override { return true; }
  void add_wait(WaitSet& ws) override { sim.add_wait(ws); }
};

// A fetch that comes back short already says the device has nothing more, so the count
// costs one fetch and no question of the device; what was counted is read without asking
// again. The device is still looked at every time: bytes that came since, without any wait,
// are counted at once.
TEST(SerialLineCalls, OneFetchCountsAndBufferedBytesReadWithoutTheDevice) {
  VirtualClock clock;
  CountingBackend* dev = nullptr;
  SerialLine line{[&](int) -> std::unique_ptr<LineBackend> {
    auto b = std::make_unique<CountingBackend>(clock);
    dev = b.get();
    return b;
  }};
  line.open("COM1:9600,N,8,1");
  dev->sim.arrive("abc");
  EXPECT_EQ(line.bytes_waiting(), 3u);
  EXPECT_EQ(dev->fetches, 1);
  EXPECT_EQ(dev->counts, 0);
  EXPECT_EQ(line.read(3), "abc");
  EXPECT_EQ(dev->fetches, 1);

  dev->sim.arrive("d");
  EXPECT_EQ(line.bytes_waiting(), 1u);
  dev->sim.arrive("ef");
  EXPECT_EQ(line.bytes_waiting(), 3u);
  EXPECT_EQ(line.read(10), "def");
  EXPECT_EQ(dev->counts, 0);

  // Only a buffer filled before the device ran dry needs the device's own count.
  dev->sim.arrive(std::string(BUFFER + 5, 'z'));
  EXPECT_EQ(line.bytes_waiting(), BUFFER + 5);
  EXPECT_EQ(dev->counts, 1);
}

TEST_F(SerialLineTest, RingBufferKeepsOrderAcrossWrapAround) {
  open_default();
  const std::string data = pattern(5 * BUFFER + 123);
  std::string got;
  std::size_t fed = 0;
  // Uneven arrivals and reads, so head and tail cross the end of the ring at odd places.
  while (got.size() < data.size()) {
    std::size_t step = std::min<std::size_t>(1777, data.size() - fed);
    sim->arrive(std::string_view(data).substr(fed, step));
    fed += step;
    line.bytes_waiting();
    got += line.read(1000);
  }
  EXPECT_EQ(got, data);
}

TEST_F(SerialLineTest, FutureArrivalsAreInvisibleUntilTheirTime) {
  open_default();
  sim->arrive_at(clock.now_ms() + 500, "later");
  EXPECT_EQ(line.bytes_waiting(), 0u);
  WaitSet ws;
  line.add_wait(ws);
  EXPECT_EQ(ws.deadline_ms, clock.now_ms() + 500);
  clock.advance(500);
  EXPECT_EQ(line.bytes_waiting(), 5u);
}

TEST_F(SerialLineTest, BufferedBytesMakeTheWaitReturnAtOnce) {
  open_default();
  sim->arrive("x");
  sim->arrive_at(clock.now_ms() + 500, "y");
  line.bytes_waiting();  // "x" now sits in the program's buffer, not in the device
  WaitSet ws;
  line.add_wait(ws);
  ASSERT_TRUE(ws.deadline_ms);
  EXPECT_LE(*ws.deadline_ms, clock.now_ms());
}

// A prompt takes the device's bytes in without reading them. Its wait wakes for what the
// device has while the buffer has room, never for what the buffer already holds, for a full
// buffer or for a failure held for the reader: any of those would wake it over and over.
TEST_F(SerialLineTest, TakingInWhileNobodyReads) {
  open_default();
  auto intake_deadline = [&] {
    WaitSet ws;
    SerialLine::IntakeWait intake(line);
    line.add_wait(ws);
    return ws.deadline_ms;
  };
  sim->arrive("abc");
  EXPECT_EQ(intake_deadline(), clock.now_ms());
  SerialLine::Intake in = line.take_in();
  EXPECT_EQ(in.taken, 3u);
  EXPECT_EQ(in.free, BUFFER - 3);
  EXPECT_EQ(intake_deadline(), std::nullopt);
  // The buffer full and the device holding more: no room, and nothing to wake for.
  sim->arrive(pattern(BUFFER));
  in = line.take_in();
  EXPECT_EQ(in.taken, BUFFER - 3);
  EXPECT_EQ(in.free, 0u);
  EXPECT_EQ(intake_deadline(), std::nullopt);
  EXPECT_EQ(line.take_in().taken, 0u);
  // The terminal then reads it all, in order.
  EXPECT_EQ(line.read(3), "abc");
  EXPECT_EQ(line.read(2 * BUFFER), pattern(BUFFER));
  // A failure waits for the reader.
  sim->arrive("de");
  sim->fail_next_fetch(ERR_DEVICE_IO);
  EXPECT_EQ(line.take_in().taken, 0u);
  EXPECT_EQ(intake_deadline(), std::nullopt);
  EXPECT_EQ(code_of([&] { line.bytes_waiting(); }), ERR_DEVICE_IO);
  EXPECT_EQ(line.read(5), "de");
  line.close();
  EXPECT_EQ(line.take_in().free, BUFFER);
}

TEST_F(SerialLineTest, DeviceFailureBehindReceivedBytesIsRaisedAfterThem) {
  open_default();
  sim->arrive("abc");
  EXPECT_EQ(line.bytes_waiting(), 3u);
  sim->arrive("never seen before the error");
  sim->fail_next_fetch(ERR_DEVICE_IO);
  EXPECT_EQ(line.bytes_waiting(), 3u);
  WaitSet ws;
  line.add_wait(ws);
  EXPECT_LE(ws.deadline_ms.value_or(INT64_MAX), clock.now_ms());
  EXPECT_EQ(line.read(10), "abc");
  EXPECT_EQ(code_of([&] { line.bytes_waiting(); }), ERR_DEVICE_IO);
  EXPECT_EQ(line.read(100), "never seen before the error");
}

TEST_F(SerialLineTest, DeviceOverflowIsReportedOnceAndKeepsWhatFitted) {
  open_default();
  sim->set_capacity(10);
  sim->arrive("0123456789lost");
  EXPECT_EQ(code_of([&] { line.bytes_waiting(); }), ERR_COMM_OVERFLOW);
  EXPECT_EQ(line.bytes_waiting(), 10u);
  EXPECT_EQ(line.read(100), "0123456789");
}

TEST_F(SerialLineTest, ReadReportsAFailureOnlyWhenNothingIsBuffered) {
  open_default();
  sim->fail_next_fetch(ERR_DEVICE_IO);
  EXPECT_EQ(code_of([&] { line.read(5); }), ERR_DEVICE_IO);
  sim->arrive("ok");
  EXPECT_EQ(line.read(5), "ok");
}

TEST_F(SerialLineTest, WritesPassThroughAndLinesEndWithCrOrCrLf) {
  open_default();
  line.write(std::string("AT\r\0\xff", 5));
  line.write_line("ATDT555");
  line.write_line("");
  EXPECT_EQ(sim->sends(), (std::vector<std::string>{std::string("AT\r\0\xff", 5), "ATDT555\r", "\r"}));
  line.close();
  line.open("COM1:300,E,7,1,LF");
  sim->clear_sent();
  line.write("a\rb");  // the LF option concerns line ends only: write stays exact
  line.write_line("ATZ");
  EXPECT_EQ(sim->sends(), (std::vector<std::string>{"a\rb", "ATZ\r\n"}));
}

TEST_F(SerialLineTest, RegisterOperationsOnlyReachTheOpenPort) {
  open_default();
  sim->set_transmitter_empty(false);
  line.send_break(2);
  line.set_frame(2, 'N', 8);
  EXPECT_TRUE(line.transmitter_empty(2));
  EXPECT_TRUE(sim->break_times().empty());
  EXPECT_TRUE(sim->frames().empty());

  line.send_break(1);
  line.set_frame(1, 'N', 8);
  EXPECT_FALSE(line.transmitter_empty(1));
  EXPECT_EQ(sim->break_times().size(), 1u);
  EXPECT_EQ(sim->frames(), (std::vector<SimLineBackend::FrameCall>{{'N', 8}}));
}

TEST_F(SerialLineTest, CloseDiscardsBufferedBytes) {
  open_default();
  sim->arrive("stale");
  line.bytes_waiting();
  line.close();
  open_default();
  EXPECT_EQ(line.bytes_waiting(), 0u);
}

}  // namespace
}  // namespace vox

namespace vox {
namespace {

// The terminal type reaches the backend whether it was set before the line was first
// opened, while it is open, or while it is closed.
TEST_F(SerialLineTest, TellsEveryBackendTheTerminalTypeWhenMadeAndLater) {
  line.set_terminal_type("ANSI");
  open_default();
  EXPECT_EQ(sim->terminal_type(), "ANSI");
  line.set_terminal_type("DUMB");
  EXPECT_EQ(sim->terminal_type(), "DUMB");
  line.close();
  line.set_terminal_type("ANSI");
  EXPECT_EQ(sim->terminal_type(), "ANSI");
}

}  // namespace
}  // namespace vox

namespace vox {
namespace {

// The session's counts: every byte fetched once (a byte put back and read again is not a
// second byte), every byte sent with write_line's CR and LF, kept across a close and an open.
TEST_F(SerialLineTest, CountsEachByteReceivedAndSentOnceForTheSession) {
  line.open("COM1:300,E,7,1,CS,DS,LF");
  sim->arrive("CONNECT 2400\r\nhello");
  EXPECT_EQ(line.read(8), "CONNECT ");
  line.unread("CONNECT ");
  EXPECT_EQ(line.read(100), "CONNECT 2400\r\nhello");
  line.write("abc");
  line.write_line("ATZ");
  EXPECT_EQ(line.received_count(), 19u);
  EXPECT_EQ(line.sent_count(), 8u);
  line.close();
  open_default();
  sim->arrive(pattern(RECEIVE_BUFFER_SIZE + 10));
  EXPECT_EQ(line.read(2 * RECEIVE_BUFFER_SIZE).size(), RECEIVE_BUFFER_SIZE + 10);
  EXPECT_EQ(line.received_count(), 19u + RECEIVE_BUFFER_SIZE + 10);
  EXPECT_EQ(line.sent_count(), 8u);
}

}  // namespace
}  // namespace vox
