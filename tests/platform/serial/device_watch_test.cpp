// Waiting for a vanished device to come back: the watch on its own, with links made by the
// test, and the whole loss and return of a pty pair that is stopped and started again under
// the same link name.
#include "platform/serial/device_watch.h"
#include "platform/serial/auto_device.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "platform/base/errors.h"
#include "sim/virtual_clock.h"
#include "platform/serial/tty_backend.h"

extern char** environ;

namespace vox {
namespace {

// How often a vanished device is looked for again.
constexpr int64_t RETRY_MS = 1000;

namespace fs = std::filesystem;

constexpr int PATIENCE_MS = 5000;  // only reached when something is broken

class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/voxline-watch-XXXXXX";
    if (mkdtemp(name)) path_ = name;
  }
  ~TempDir() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// True when one of the waitable's descriptors became readable within ms.
bool woke_within(Waitable& w, int ms) {
  WaitSet ws;
  w.add_wait(ws);
  std::vector<pollfd> fds;
  for (int fd : ws.read_fds) fds.push_back({fd, POLLIN, 0});
  return poll(fds.data(), fds.size(), ms) > 0;
}

// The watch follows a link into /dev/pts, where other programs' ptys (tests running beside
// this one) come and go: a wake-up for them is right. What must never happen is a
// descriptor that stays readable after a look, which would make the program spin.
bool quiet_after_looks(DeviceWatch& w) {
  for (int looks = 0; looks < 20; ++looks) {
    if (!woke_within(w, 0)) return true;
    w.came_back();
  }
  return false;
}

// Waits as the program will: on the watch's descriptor and its deadline, looking after
// each wake-up; false when it did not come back within PATIENCE_MS.
bool wait_for_return(DeviceWatch& w, SystemClock& clock) {
  const int64_t give_up = clock.now_ms() + PATIENCE_MS;
  while (clock.now_ms() < give_up) {
    WaitSet ws;
    w.add_wait(ws);
    std::vector<pollfd> fds;
    for (int fd : ws.read_fds) fds.push_back({fd, POLLIN, 0});
    int64_t until = std::min(give_up, ws.deadline_ms.value_or(give_up));
    poll(fds.data(), fds.size(), static_cast<int>(std::max<int64_t>(0, until - clock.now_ms())));
    if (w.came_back()) return true;
  }
  return false;
}

class PtyMaster {
 public:
  PtyMaster() {
    fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ >= 0 && grantpt(fd_) == 0 && unlockpt(fd_) == 0) slave_ = ptsname(fd_);
  }
  ~PtyMaster() {
    if (fd_ >= 0) ::close(fd_);
  }
  const std::string& slave() const { return slave_; }

 private:
  int fd_ = -1;
  std::string slave_;
};

TEST(DeviceWatchTest, WakesWhenALinkToTheDeviceAppearsAndFollowsLinkChains) {
  PtyMaster pty;
  if (pty.slave().empty()) GTEST_SKIP() << "no pty available";
  TempDir dir;
  VirtualClock clock;
  const std::string link = dir.path() + "/port";
  DeviceWatch w(link, clock);
  EXPECT_FALSE(w.came_back());
  EXPECT_FALSE(woke_within(w, 0));

  fs::create_symlink(pty.slave(), link);
  EXPECT_TRUE(woke_within(w, PATIENCE_MS));
  EXPECT_TRUE(w.came_back());
  EXPECT_TRUE(quiet_after_looks(w));  // the event was taken: no wake-up for ever after

  // A link to a name in another directory that is not there yet: that directory is watched.
  fs::remove(link);
  fs::create_directory(dir.path() + "/by-id");
  fs::create_symlink(dir.path() + "/by-id/adapter", link);
  EXPECT_FALSE(w.came_back());
  fs::create_symlink(pty.slave(), dir.path() + "/by-id/adapter");
  EXPECT_TRUE(woke_within(w, PATIENCE_MS));
  EXPECT_TRUE(w.came_back());

  // Something that is not a character device never counts.
  fs::remove(link);
  fs::create_symlink("/tmp", link);
  EXPECT_FALSE(w.came_back());
}

// Pty numbers are handed out again at once: a pty pair that ended leaves its link leading
// to a number that the next terminal window or login takes. That terminal is not the line
// that was lost, and must never be opened (the program would read its keystrokes); only a
// link made again by a new pair is a return.
TEST(DeviceWatchTest, APtyReachedThroughALinkLeftBehindIsNotAReturn) {
  TempDir dir;
  VirtualClock clock;
  const std::string link = dir.path() + "/com1";
  std::string lost;
  {
    PtyMaster pair;  // the pair that ends: its link stays behind
    if (pair.slave().empty()) GTEST_SKIP() << "no pty available";
    lost = pair.slave();
    fs::create_symlink(lost, link);
  }
  DeviceWatch stale(link, clock);
  DeviceWatch direct(lost, clock);
  PtyMaster window;  // the next terminal: the lowest free number, most likely the lost one
  ASSERT_FALSE(window.slave().empty());
  EXPECT_FALSE(stale.came_back()) << window.slave();
  EXPECT_FALSE(direct.came_back()) << window.slave();

  // A new pair under the same link name is the line come back.
  fs::remove(link);
  fs::create_symlink(window.slave(), link);
  EXPECT_TRUE(stale.came_back());
}

TEST(DeviceWatchTest, LooksAgainOnATimerOfItsOwn) {
  TempDir dir;
  VirtualClock clock;
  DeviceWatch w(dir.path() + "/gone/port", clock);  // its directory is not there to watch
  WaitSet ws;
  w.add_wait(ws);
  ASSERT_TRUE(ws.deadline_ms);
  EXPECT_EQ(*ws.deadline_ms, clock.now_ms() + RETRY_MS);
  clock.advance(RETRY_MS);
  EXPECT_FALSE(w.came_back());
  WaitSet next;
  w.add_wait(next);
  EXPECT_EQ(*next.deadline_ms, clock.now_ms() + RETRY_MS);  // never a past deadline
}

// A socat pty pair: COM1's side under link, the far end under link + ".far". Started and
// ended by its PID.
class PtyPair {
 public:
  PtyPair(const std::string& link) : link_(link) {
    std::string a = "pty,raw,echo=0,link=" + link, b = "pty,raw,echo=0,link=" + link + ".far";
    std::vector<char*> argv = {const_cast<char*>("socat"), a.data(), b.data(), nullptr};
    if (posix_spawnp(&pid_, "socat", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~PtyPair() { stop(); }
  bool started() const { return pid_ > 0; }
  // SIGTERM lets socat remove its links; a socat that misses it (it can, while starting
  // up) is killed after a while, its links then left behind.
  void stop() {
    if (pid_ <= 0) return;
    int exited = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    kill(pid_, SIGTERM);
    pollfd p{exited, POLLIN, 0};
    if (exited < 0 || poll(&p, 1, 2000) <= 0) kill(pid_, SIGKILL);
    if (exited >= 0) ::close(exited);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // The far end, once both links are there.
  int open_far(SystemClock& clock) {
    DeviceWatch far(link_ + ".far", clock, 50);
    if (!wait_for_return(far, clock)) return -1;
    return ::open((link_ + ".far").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  }

 private:
  std::string link_;
  pid_t pid_ = -1;
};

std::string receive(LineBackend& b, std::size_t n) {
  std::string out;
  while (out.size() < n) {
    WaitSet ws;
    b.add_wait(ws);
    std::vector<pollfd> fds;
    for (int fd : ws.read_fds) fds.push_back({fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), PATIENCE_MS) <= 0) break;
    char buf[256];
    out.append(buf, b.fetch(buf, sizeof buf));
  }
  return out;
}

int code_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const DeviceError& e) {
    return e.code();
  }
  return 0;
}

TEST(DeviceWatchTest, APtyPairStartedAgainUnderTheSameLinkIsFoundAndOpened) {
  if (system("command -v socat >/dev/null 2>&1") != 0) GTEST_SKIP() << "socat is not installed";
  TempDir dir, locks;
  SystemClock clock;
  const std::string link = dir.path() + "/com1";
  auto pair = std::make_unique<PtyPair>(link);
  ASSERT_TRUE(pair->started());
  int far = pair->open_far(clock);
  ASSERT_GE(far, 0);
  TtyBackend line(link, {}, DEFAULT_DRAIN_TIMEOUT_MS, {locks.path()});
  const OpenSpec spec = parse_open_spec("COM1:115200,N,8,1");
  line.open(spec);
  ASSERT_EQ(::write(far, "one", 3), 3);
  EXPECT_EQ(receive(line, 3), "one");

  ::close(far);
  pair->stop();
  EXPECT_EQ(code_of([&] {
              receive(line, 1);
              line.pending();
            }),
            ERR_DEVICE_IO);
  EXPECT_TRUE(line.vanished());
  line.close();
  EXPECT_TRUE(fs::is_empty(locks.path()));  // the lock went with the line

  DeviceWatch watch(link, clock);
  EXPECT_FALSE(watch.came_back());
  pair = std::make_unique<PtyPair>(link);
  ASSERT_TRUE(wait_for_return(watch, clock));
  line.open(spec);
  EXPECT_FALSE(line.vanished());
  far = pair->open_far(clock);
  ASSERT_GE(far, 0);
  ASSERT_EQ(::write(far, "two", 3), 3);
  EXPECT_EQ(receive(line, 3), "two");
  line.send("back");
  char buf[8];
  pollfd p{far, POLLIN, 0};
  ASSERT_GT(poll(&p, 1, PATIENCE_MS), 0);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(::read(far, buf, sizeof buf))), "back");
  ::close(far);
}

// --auto: names there at start are the machine's; a new USB serial name counts once it has
// settled, others never; the device opens with the line's parameters, opens again as it is,
// and after it goes the next new name (a by-id link before a node) is the next device.
TEST(AutoDeviceTest, OpensTheNextDeviceThatAppearsAndAfterItGoesTheNextAgain) {
  PtyMaster at_start, other;
  auto first = std::make_unique<PtyMaster>();
  auto second = std::make_unique<PtyMaster>();
  PtyMaster third;
  if (third.slave().empty()) GTEST_SKIP() << "no pty available";
  TempDir dev, locks;
  VirtualClock clock;
  fs::create_symlink(at_start.slave(), dev.path() + "/ttyUSB0");
  AutoTtyBackend b(dev.path(), {}, {locks.path()});
  const OpenSpec spec = parse_open_spec("COM1:9600,N,8,1");

  b.open(spec);  // nothing behind it yet
  EXPECT_TRUE(b.is_open());
  EXPECT_TRUE(b.vanished());
  EXPECT_EQ(b.device_name(), "");
  b.send("ATZ\r");  // start-up's modem init goes nowhere
  b.close();
  std::unique_ptr<LineWatch> w = b.watch_for_return(clock);
  EXPECT_FALSE(w->came_back());
  EXPECT_FALSE(woke_within(*w, 0));

  fs::create_symlink(other.slave(), dev.path() + "/ttyS1");  // never a USB serial name
  fs::create_symlink(other.slave(), dev.path() + "/console");
  fs::create_symlink(first->slave(), dev.path() + "/ttyACM0");
  EXPECT_TRUE(woke_within(*w, PATIENCE_MS));
  EXPECT_FALSE(w->came_back());  // not settled yet
  WaitSet ws;
  w->add_wait(ws);
  EXPECT_EQ(ws.deadline_ms, clock.now_ms() + ARRIVAL_SETTLE_MS);
  clock.advance(ARRIVAL_SETTLE_MS);
  ASSERT_TRUE(w->came_back());
  b.open(spec);
  w.reset();
  EXPECT_EQ(b.device_name(), dev.path() + "/ttyACM0");
  EXPECT_FALSE(b.vanished());
  // A change of parameters opens the same device again.
  b.close();
  b.open(parse_open_spec("COM1:1200,N,8,1"));
  EXPECT_EQ(b.device_name(), dev.path() + "/ttyACM0");

  first.reset();  // the board is unplugged: the far end of its pty goes
  EXPECT_EQ(code_of([&] {
              char buf[4];
              b.fetch(buf, sizeof buf);
              b.pending();
            }),
            ERR_DEVICE_IO);
  EXPECT_TRUE(b.vanished());
  b.close();
  w = b.watch_for_return(clock);
  clock.advance(5000);
  EXPECT_FALSE(w->came_back());  // its name left behind is not a new device
  fs::create_directories(dev.path() + "/serial/by-id");
  fs::remove(dev.path() + "/ttyACM0");
  fs::create_symlink(second->slave(), dev.path() + "/ttyACM0");
  fs::create_symlink(second->slave(), dev.path() + "/serial/by-id/usb-Board_1234-if00");
  EXPECT_TRUE(woke_within(*w, PATIENCE_MS));
  EXPECT_FALSE(w->came_back());
  clock.advance(ARRIVAL_SETTLE_MS);
  ASSERT_TRUE(w->came_back());
  b.open(spec);
  w.reset();
  EXPECT_EQ(b.device_name(), dev.path() + "/serial/by-id/usb-Board_1234-if00");

  // Gone again, and back under a name made again (a board that re-enumerates quickly): the
  // name is the same, the node is another, so it is new; the link left behind is not.
  second.reset();
  EXPECT_EQ(code_of([&] {
              char buf[4];
              b.fetch(buf, sizeof buf);
              b.pending();
            }),
            ERR_DEVICE_IO);
  b.close();
  w = b.watch_for_return(clock);
  fs::remove(dev.path() + "/ttyACM0");
  fs::create_symlink(third.slave(), dev.path() + "/ttyACM0");
  EXPECT_FALSE(w->came_back());
  clock.advance(ARRIVAL_SETTLE_MS);
  ASSERT_TRUE(w->came_back());
  b.open(spec);
  EXPECT_EQ(b.device_name(), dev.path() + "/ttyACM0");
  b.close();
}

// A device that appears but does not open (here: RS-485 asked of a pty) is not tried again
// at every look, only after a change in the directory, which may be what it waited for.
TEST(AutoDeviceTest, ARefusedDeviceIsTriedAgainOnlyAfterAChange) {
  PtyMaster pty;
  if (pty.slave().empty()) GTEST_SKIP() << "no pty available";
  TempDir dev, locks;
  VirtualClock clock;
  TtyLineOptions rs485;
  rs485.rs485 = Rs485Options{};
  AutoTtyBackend b(dev.path(), rs485, {locks.path()});
  const OpenSpec spec = parse_open_spec("COM1:9600,N,8,1");
  b.open(spec);
  b.close();
  std::unique_ptr<LineWatch> w = b.watch_for_return(clock);
  fs::create_symlink(pty.slave(), dev.path() + "/ttyUSB3");
  ASSERT_TRUE(woke_within(*w, PATIENCE_MS));
  EXPECT_FALSE(w->came_back());
  clock.advance(ARRIVAL_SETTLE_MS);
  ASSERT_TRUE(w->came_back());
  std::string detail;
  try {
    b.open(spec);
  } catch (const DeviceError& e) {
    detail = e.detail();
  }
  EXPECT_EQ(detail, dev.path() + "/ttyUSB3 has no RS-485 mode");
  clock.advance(5000);
  EXPECT_FALSE(w->came_back());  // the timer's look leaves it alone
  ::close(::open((dev.path() + "/something-else").c_str(), O_CREAT | O_WRONLY, 0600));
  ASSERT_TRUE(woke_within(*w, PATIENCE_MS));
  EXPECT_TRUE(w->came_back());
}

}  // namespace
}  // namespace vox
