// The tty backend against a real pty pair: the test holds the master end, the backend opens
// the slave by its path like any serial device.
#include "platform/serial/tty_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "platform/base/errors.h"
#include "platform/serial/serial_line.h"
#include "platform/serial/tty_speed.h"

namespace vox {
namespace {

using namespace std::string_literals;

constexpr int IO_TIMEOUT_MS = 5000;  // only reached when something is broken

class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    path_ = ptsname(master_);
  }
  ~Pty() { close_master(); }
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  void close_master() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  // The rates as numbers, as the kernel keeps them for the slave.
  std::optional<LineSpeeds> speeds() const { return device_speeds(master_); }
  // The slave's settings: termios requests on the master reach the slave.
  termios attrs() const {
    termios t{};
    tcgetattr(master_, &t);
    return t;
  }
  void write_all(std::string_view s) {
    while (!s.empty()) {
      ssize_t n = ::write(master_, s.data(), s.size());
      if (n > 0) {
        s.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      pollfd p{master_, POLLOUT, 0};
      ASSERT_GT(poll(&p, 1, IO_TIMEOUT_MS), 0) << "pty master does not take data";
    }
  }
  std::string read_exactly(std::size_t n) {
    std::string out;
    while (out.size() < n) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, IO_TIMEOUT_MS) <= 0) break;
      char buf[4096];
      ssize_t got = ::read(master_, buf, std::min(sizeof buf, n - out.size()));
      if (got <= 0) break;
      out.append(buf, static_cast<std::size_t>(got));
    }
    return out;
  }

 private:
  int master_ = -1;
  std::string path_;
};

// Waits as the program does (on what add_wait names) and fetches until n bytes came.
std::string receive(LineBackend& b, std::size_t n) {
  std::string out;
  while (out.size() < n) {
    WaitSet ws;
    b.add_wait(ws);
    std::vector<pollfd> fds;
    for (int fd : ws.read_fds) fds.push_back({fd, POLLIN, 0});
    int timeout = ws.deadline_ms ? 0 : IO_TIMEOUT_MS;
    if (poll(fds.data(), fds.size(), timeout) <= 0 && !ws.deadline_ms) break;
    char buf[1024];
    out.append(buf, b.fetch(buf, sizeof buf));
  }
  return out;
}

int code_of(const std::function<void()>& f, std::string* detail = nullptr) {
  try {
    f();
  } catch (const DeviceError& e) {
    if (detail) *detail = e.detail();
    return e.code();
  }
  return 0;
}

std::string all_bytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s;
}

// A lock directory of the test's own, so no test leaves or meets lock files in /run/lock.
class LockDir {
 public:
  LockDir() {
    char name[] = "/tmp/voxline-locks-XXXXXX";
    if (mkdtemp(name)) path_ = name;
  }
  ~LockDir() {
    if (path_.empty()) return;
    std::filesystem::remove_all(path_);
  }
  const std::string& path() const { return path_; }
  std::vector<std::string> dirs() const { return {path_}; }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path_)) out.push_back(e.path().filename());
    return out;
  }

 private:
  std::string path_;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class TtyBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pty.ok()) GTEST_SKIP() << "no pty available";
  }
  std::unique_ptr<TtyBackend> make(TtyLineOptions options = {}, int drain_ms = DEFAULT_DRAIN_TIMEOUT_MS) {
    return std::make_unique<TtyBackend>(pty.path(), options, drain_ms, locks.dirs());
  }
  Pty pty;
  LockDir locks;
};

TEST_F(TtyBackendTest, MovesEveryByteValueUnchangedBothWays) {
  auto bp = make();
  TtyBackend& b = *bp;
  b.open(parse_open_spec("COM1:9600,N,8,1"));
  ASSERT_TRUE(b.is_open());
  // Raw both ways: no CR/LF translation, no signals, XON/XOFF and 0xFF are data.
  const std::string bytes = all_bytes() + "\r\n\x03\x11\x13\x7f";
  b.send(bytes);
  EXPECT_EQ(pty.read_exactly(bytes.size()), bytes);
  pty.write_all(bytes);
  EXPECT_EQ(receive(b, bytes.size()), bytes);
  EXPECT_EQ(b.pending(), 0u);
  EXPECT_TRUE(b.transmitter_empty());
}

TEST_F(TtyBackendTest, PendingCountsWhatTheDeviceHolds) {
  auto bp = make();
  TtyBackend& b = *bp;
  b.open(parse_open_spec("COM1:9600,N,8,1"));
  pty.write_all("12345");
  WaitSet ws;
  b.add_wait(ws);
  ASSERT_EQ(ws.read_fds.size(), 1u);
  pollfd p{ws.read_fds[0], POLLIN, 0};
  ASSERT_GT(poll(&p, 1, IO_TIMEOUT_MS), 0);
  EXPECT_EQ(b.pending(), 5u);
  char buf[3];
  EXPECT_EQ(b.fetch(buf, 3), 3u);
  EXPECT_EQ(b.pending(), 2u);
}

struct FramingCase {
  const char* spec;
  speed_t speed;
  tcflag_t frame;  // CSIZE PARENB PARODD CMSPAR CSTOPB as asked
};

TEST_F(TtyBackendTest, AppliesSpeedAndFramingToTheDevice) {
  const FramingCase cases[] = {
      {"COM1:9600,N,8,1", B9600, CS8},
      {"COM1:300,E,7,1", B300, CS7 | PARENB},
      {"COM1:75,O,5,2", B75, CS5 | PARENB | PARODD | CSTOPB},
      {"COM1:1800,M,7,1", B1800, CS7 | PARENB | PARODD | CMSPAR},
      {"COM1:19200,S,6,2", B19200, CS6 | PARENB | CMSPAR | CSTOPB},
  };
  auto bp = make();
  TtyBackend& b = *bp;
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(c.spec);
    b.open(parse_open_spec(c.spec));
    termios t = pty.attrs();
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(cfgetispeed(&t), c.speed);
    EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR | CSTOPB), c.frame & (PARODD | CMSPAR | CSTOPB));
    // A pty has no UART: the kernel forces 8 bits without parity on it. Where it keeps
    // the format, it must be the one asked for.
    tcflag_t format = t.c_cflag & (CSIZE | PARENB);
    EXPECT_TRUE(format == (c.frame & (CSIZE | PARENB)) || format == CS8) << std::oct << format;
    EXPECT_EQ(t.c_cflag & (CLOCAL | HUPCL | CREAD), CLOCAL | HUPCL | CREAD);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | ICRNL | INPCK | PARMRK), 0u);
    b.close();
  }
  b.open(parse_open_spec("COM1:300,E,7,1,PE"));
  EXPECT_EQ(pty.attrs().c_iflag & (INPCK | PARMRK), INPCK | PARMRK);
}

TEST_F(TtyBackendTest, StandardSpeedsByConstantOthersByNumber) {
  constexpr speed_t BOTHER = 0010000;  // the kernel's "rate by number"; not in <termios.h>
  auto b = make();
  const std::pair<int, speed_t> cases[] = {
      {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800},
      {921600, B921600}, {3000000, B3000000}, {250000, BOTHER}, {1000001, BOTHER}, {31250, BOTHER},
  };
  for (auto [speed, constant] : cases) {
    SCOPED_TRACE(speed);
    b->open(parse_open_spec("COM1:" + std::to_string(speed) + ",N,8,1"));
    termios t = pty.attrs();
    EXPECT_EQ(t.c_cflag & CBAUD, constant);
    std::optional<LineSpeeds> got = pty.speeds();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->output, static_cast<unsigned>(speed));
    EXPECT_EQ(got->input, static_cast<unsigned>(speed));
    // Changing the framing around a transfer keeps a speed set by number.
    b->set_frame('E', 7);
    EXPECT_EQ(pty.speeds()->output, static_cast<unsigned>(speed));
    b->send("ok");
    EXPECT_EQ(pty.read_exactly(2), "ok");
    b->close();
  }
}

TEST_F(TtyBackendTest, HardwareFlowControlIsTheRunsChoice) {
  make()->open(parse_open_spec("COM1:115200,N,8,1"));
  EXPECT_EQ(pty.attrs().c_cflag & CRTSCTS, 0u);
  TtyLineOptions flow;
  flow.rts_cts_flow = true;
  flow.dtr_on = false;  // a pty has no DTR to keep down: only that the open works
  flow.rts_on = false;
  auto b = make(flow);
  b->open(parse_open_spec("COM1:115200,N,8,1"));
  EXPECT_EQ(pty.attrs().c_cflag & CRTSCTS, static_cast<tcflag_t>(CRTSCTS));
  b->send("ok");
  EXPECT_EQ(pty.read_exactly(2), "ok");
  b->close();
  // Lines kept at close: the driver is not to drop DTR at the last close either.
  EXPECT_EQ(pty.attrs().c_cflag & HUPCL, static_cast<tcflag_t>(HUPCL));
  TtyLineOptions keep;
  keep.keep_lines_on_close = true;
  auto k = make(keep);
  k->open(parse_open_spec("COM1:115200,N,8,1"));
  EXPECT_EQ(pty.attrs().c_cflag & HUPCL, 0u);
  k->send("ok");
  EXPECT_EQ(pty.read_exactly(2), "ok");
}

// A PID that ran and is gone.
pid_t dead_pid() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string pid_text(long pid) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%10ld\n", pid);
  return buf;
}

TEST_F(TtyBackendTest, HoldsAUucpLockFileWhileOpen) {
  auto b = make();
  const std::string lock = locks.path() + "/" + lock_file_name(pty.path());
  EXPECT_EQ(lock_file_name(pty.path()), "LCK..pts_" + pty.path().substr(9));
  b->open(parse_open_spec("COM1:9600,N,8,1"));
  EXPECT_EQ(b->lock_file(), lock);
  // The form other programs read: ten right-aligned digits and a newline.
  EXPECT_EQ(read_file(lock), pid_text(getpid()));
  EXPECT_EQ(locks.files(), std::vector<std::string>{lock_file_name(pty.path())});
  b->close();
  EXPECT_TRUE(locks.files().empty());
  b->open(parse_open_spec("COM1:9600,N,8,1"));
  b.reset();  // destroyed while open
  EXPECT_TRUE(locks.files().empty());
}

TEST_F(TtyBackendTest, ALiveProgramsLockRefusesTheOpenAStaleOneIsReplaced) {
  const std::string lock = locks.path() + "/" + lock_file_name(pty.path());
  auto b = make();
  // The program that started these tests is alive; text and old binary forms both count.
  const pid_t live = getppid();
  for (const std::string& content : {pid_text(live), std::to_string(live) + "\n",
                                     std::string(reinterpret_cast<const char*>(&live), 4)}) {
    write_file(lock, content);
    std::string detail;
    EXPECT_EQ(code_of([&] { b->open(parse_open_spec("COM1:9600,N,8,1")); }, &detail), ERR_DEVICE_UNAVAILABLE);
    EXPECT_EQ(detail, pty.path() + " is in use by another program");
    EXPECT_FALSE(b->is_open());
    EXPECT_EQ(read_file(lock), content);  // not ours to remove
  }
  // A dead owner, or a file that names nobody, is replaced by our lock.
  for (const std::string& content : {pid_text(dead_pid()), std::string("garbage\n"), std::string()}) {
    write_file(lock, content);
    b->open(parse_open_spec("COM1:9600,N,8,1"));
    EXPECT_EQ(read_file(lock), pid_text(getpid()));
    b->close();
  }
}

TEST_F(TtyBackendTest, LocksInEveryDirectoryCountAndOursGoesInTheFirstWritable) {
  LockDir second;
  const std::string name = lock_file_name(pty.path());
  const std::vector<std::string> dirs = {"/nonexistent/voxline-locks", locks.path(), second.path()};
  TtyBackend b(pty.path(), {}, DEFAULT_DRAIN_TIMEOUT_MS, dirs);
  write_file(second.path() + "/" + name, pid_text(getppid()));
  EXPECT_EQ(code_of([&] { b.open(parse_open_spec("COM1:9600,N,8,1")); }), ERR_DEVICE_UNAVAILABLE);
  write_file(second.path() + "/" + name, pid_text(dead_pid()));
  b.open(parse_open_spec("COM1:9600,N,8,1"));
  EXPECT_EQ(b.lock_file(), locks.path() + "/" + name);
  EXPECT_TRUE(second.files().empty());  // the stale one went
  b.close();
  // No lock directory that can be written: the port is still used, without a lock file.
  TtyBackend unlocked(pty.path(), {}, DEFAULT_DRAIN_TIMEOUT_MS, {"/nonexistent/voxline-locks", "/proc"});
  unlocked.open(parse_open_spec("COM1:9600,N,8,1"));
  EXPECT_TRUE(unlocked.is_open());
  EXPECT_EQ(unlocked.lock_file(), "");
}

TEST_F(TtyBackendTest, SetFrameChangesTheOpenLineAndKeepsItsSpeed) {
  auto bp = make();
  TtyBackend& b = *bp;
  b.open(parse_open_spec("COM1:2400,O,7,2"));
  b.set_frame('N', 8);
  termios t = pty.attrs();
  EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR | CSTOPB), 0u);
  EXPECT_EQ(cfgetospeed(&t), B2400);
  b.set_frame('M', 7);
  EXPECT_EQ(pty.attrs().c_cflag & (PARODD | CMSPAR | CSTOPB), PARODD | CMSPAR);
  // Back and forth between formats a pty ignores entirely: not an error.
  b.set_frame('N', 8);
  b.set_frame('E', 7);
  b.set_frame('E', 7);
  EXPECT_EQ(pty.attrs().c_cflag & (PARODD | CMSPAR | CSTOPB), 0u);
  // The line still works after the changes.
  b.send("ok");
  EXPECT_EQ(pty.read_exactly(2), "ok");
}

TEST_F(TtyBackendTest, BreakLeavesTheLineWorking) {
  auto bp = make();
  TtyBackend& b = *bp;
  b.open(parse_open_spec("COM1:9600,N,8,1"));
  b.send("before");
  b.send_break();
  b.send("after");
  EXPECT_EQ(pty.read_exactly(11), "beforeafter");
}

TEST_F(TtyBackendTest, RefusesFourBitCharacters) {
  auto bp = make();
  TtyBackend& b = *bp;
  EXPECT_EQ(code_of([&] { b.open(parse_open_spec("COM1:300,N,4,1")); }), ERR_BAD_FILE_NAME);
  EXPECT_FALSE(b.is_open());
}

TEST_F(TtyBackendTest, ASecondUserIsRefusedUntilTheFirstCloses) {
  auto firstp = make();
  auto secondp = make();
  TtyBackend& first = *firstp;
  TtyBackend& second = *secondp;
  first.open(parse_open_spec("COM1:300,E,7,1"));
  std::string detail;
  EXPECT_EQ(code_of([&] { second.open(parse_open_spec("COM1:300,E,7,1")); }, &detail), ERR_DEVICE_UNAVAILABLE);
  EXPECT_EQ(detail, pty.path() + " is in use by another program");
  EXPECT_FALSE(second.is_open());
  first.close();
  second.open(parse_open_spec("COM1:300,E,7,1"));
  EXPECT_TRUE(second.is_open());
}

// A pty has no RS-485: asked for it, the open says so in one line and takes nothing with it
// (no lock left, the device free for an open without it).
TEST_F(TtyBackendTest, RS485IsRefusedWhereTheDriverHasNone) {
  TtyLineOptions o;
  o.rs485 = Rs485Options{2, 3};
  auto b = make(o);
  std::string detail;
  EXPECT_EQ(code_of([&] { b->open(parse_open_spec("COM1:9600,N,8,1")); }, &detail), ERR_DEVICE_UNAVAILABLE);
  EXPECT_EQ(detail, pty.path() + " has no RS-485 mode");
  EXPECT_FALSE(b->is_open());
  EXPECT_TRUE(locks.files().empty());
  auto plain = make();
  plain->open(parse_open_spec("COM1:9600,N,8,1"));
  EXPECT_TRUE(plain->is_open());
}

TEST(TtyBackendPathTest, MissingOrNonSerialDevicesAreUnavailable) {
  for (const char* path : {"/dev/voxline-no-such-port", "/dev/null"}) {
    SCOPED_TRACE(path);
    TtyBackend b(path, {}, DEFAULT_DRAIN_TIMEOUT_MS, {});
    EXPECT_EQ(code_of([&] { b.open(parse_open_spec("COM1:300,E,7,1")); }), ERR_DEVICE_UNAVAILABLE);
    EXPECT_FALSE(b.is_open());
  }
}

TEST_F(TtyBackendTest, ParityCheckingKeepsRealFFBytes) {
  auto bp = make();
  TtyBackend& b = *bp;
  b.open(parse_open_spec("COM1:9600,N,8,1,PE"));
  // With PARMRK the driver doubles every real 0xFF; they must come out single.
  const std::string bytes = "a\xff" "b\xff\xff" + all_bytes();
  pty.write_all(bytes);
  EXPECT_EQ(receive(b, bytes.size()), bytes);
}

TEST_F(TtyBackendTest, ALineThatCannotDrainTimesOut) {
  auto bp = make({}, 50);
  TtyBackend& b = *bp;
  b.open(parse_open_spec("COM1:9600,N,8,1"));
  // Nobody reads the master: the pty fills and the write stops making progress.
  EXPECT_EQ(code_of([&] { b.send(std::string(4 << 20, 'x')); }), ERR_DEVICE_TIMEOUT);
}

TEST_F(TtyBackendTest, AVanishedPeerIsOneLineErrorAndThenSilence) {
  auto bp = make();
  TtyBackend& b = *bp;
  b.open(parse_open_spec("COM1:9600,N,8,1"));
  pty.close_master();
  EXPECT_EQ(code_of([&] { b.pending(); }), ERR_DEVICE_IO);
  EXPECT_TRUE(b.hung_up());
  EXPECT_TRUE(b.vanished());
  char buf[16];
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(b.pending(), 0u);
    EXPECT_EQ(b.fetch(buf, sizeof buf), 0u);
  }
  WaitSet ws;
  b.add_wait(ws);
  EXPECT_TRUE(ws.read_fds.empty());  // a hung-up fd would make every wait return at once
  EXPECT_FALSE(ws.deadline_ms);
  EXPECT_EQ(code_of([&] { b.send("x"); }), ERR_DEVICE_IO);
  EXPECT_TRUE(b.transmitter_empty());
  b.set_frame('N', 8);
  b.send_break();
  b.close();
  EXPECT_FALSE(b.hung_up());
  EXPECT_FALSE(b.vanished());
  EXPECT_EQ(code_of([&] { b.open(parse_open_spec("COM1:9600,N,8,1")); }), ERR_DEVICE_UNAVAILABLE);
}

TEST_F(TtyBackendTest, SerialLineOverAPtyReportsTheLossOnceAfterTheLastBytes) {
  SerialLine line([&](int port) -> std::unique_ptr<LineBackend> {
    return port == 1 ? make() : nullptr;
  });
  line.open("COM1:1200,N,8,1,CS,DS");
  line.write_line("ATZ");
  EXPECT_EQ(pty.read_exactly(4), "ATZ\r");
  pty.write_all("OK\r\n");
  std::string got;
  while (got.size() < 4) {
    WaitSet ws;
    line.add_wait(ws);
    ASSERT_EQ(ws.read_fds.size(), 1u);
    pollfd p{ws.read_fds[0], POLLIN, 0};
    ASSERT_GT(poll(&p, 1, IO_TIMEOUT_MS), 0);
    got += line.read(line.bytes_waiting());
  }
  EXPECT_EQ(got, "OK\r\n");

  pty.close_master();
  EXPECT_EQ(code_of([&] { line.bytes_waiting(); }), ERR_DEVICE_IO);
  EXPECT_EQ(line.bytes_waiting(), 0u);
  EXPECT_EQ(line.read(10), "");
  WaitSet ws;
  line.add_wait(ws);
  EXPECT_TRUE(ws.read_fds.empty());
  EXPECT_FALSE(ws.deadline_ms);
  EXPECT_EQ(code_of([&] { line.write("x"); }), ERR_DEVICE_IO);
  line.close();
  EXPECT_EQ(code_of([&] { line.open("COM1:1200,N,8,1"); }), ERR_DEVICE_UNAVAILABLE);
}

}  // namespace
}  // namespace vox
