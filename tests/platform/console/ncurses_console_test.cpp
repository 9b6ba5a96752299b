// The console on a real pseudo-terminal: a child process with the pty as its controlling
// terminal runs the console; the test plays the terminal emulator on the master side.
#include "platform/console/ncurses_console.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/poll_waiter.h"
#include "sim/virtual_clock.h"
#include "terminfo_strings.h"

namespace vox {
namespace {

struct NoLine : Waitable {
  void add_wait(WaitSet&) override {}
};

// Paints screen and reports every decoded key on results_fd as its byte values, one key a
// line, until it reads "q".
void run_console(Screen& screen, int results_fd) {
  SystemClock clock;
  NcursesConsole console(clock);
  console.start();
  NoLine line;
  PollWaiter waiter(clock, console, line, [&]() -> std::optional<int64_t> { console.paint(screen); return std::nullopt; });
  for (;;) {
    const std::string k = console.poll_key();
    if (k.empty()) {
      waiter.wait(true, false, std::nullopt);
      continue;
    }
    std::string text;
    for (unsigned char c : k) text += std::to_string(c) + " ";
    text += "\n";
    if (::write(results_fd, text.data(), text.size()) < 0) break;
    if (k == "q") break;
  }
  console.stop();
}

class PtyConsole : public ::testing::Test {
 protected:
  void spawn(int cols, int rows, std::function<void(int)> body) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      ::close(p[0]);
      ::setenv("TERM", term_.c_str(), 1);
      try {
        body(p[1]);
      } catch (const TerminalLost&) {
        ::_exit(4);
      } catch (...) {
        ::_exit(3);
      }
      ::_exit(0);
    }
    ::close(p[1]);
    results_fd_ = p[0];
  }

  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (results_fd_ >= 0) ::close(results_fd_);
  }

  // Collects what the child draws and reports until done() holds; gives up after a few
  // seconds so a broken console fails the test instead of hanging it.
  bool pump_until(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fds[2] = {{master_, POLLIN, 0}, {results_fd_, POLLIN, 0}};
      if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      if (fds[0].revents & (POLLIN | POLLHUP)) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) output_.append(buf, static_cast<size_t>(n));
      }
      if (fds[1].revents & (POLLIN | POLLHUP)) {
        const ssize_t n = ::read(results_fd_, buf, sizeof buf);
        if (n > 0) results_.append(buf, static_cast<size_t>(n));
        if (n == 0 && !done()) return false;
      }
    }
    return true;
  }
  bool output_has(const std::string& s) {
    return pump_until([&] { return output_.find(s) != std::string::npos; });
  }
  // Everything the child drew, once it has ended: the pty reads as ended (EIO) only after
  // the last of it. Waiting for a particular sequence is not enough at the end, as the
  // console's start-up already leaves the alternate screen once.
  bool output_to_end() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < give_up) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return true;
      output_.append(buf, static_cast<size_t>(n));
    }
    return false;
  }
  void type(const std::string& bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  // The child's exit code, or -1 if it has not ended within a few seconds.
  int exit_status() {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      const int ready = ::poll(&p, 1, 5000);
      ::close(pidfd);
      if (ready != 1) return -1;
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string term_ = "xterm-256color";
  pid_t pid_ = -1;
  int master_ = -1;
  int results_fd_ = -1;
  std::string output_;
  std::string results_;
};

TEST_F(PtyConsole, DrawsGlyphsNotLineBytesAndDecodesKeys) {
  spawn(80, 25, [](int results) {
    Screen s;
    s.print("\x01\xC9\xCD\xBB");            // smiley and a box corner
    s.print("\x1b]0;owned\x07");            // a remote trying to set the window title
    s.set_colors(14, 1);
    s.print("Y");
    run_console(s, results);
  });
  ASSERT_TRUE(output_has("\u263A\u2554\u2550\u2557")) << output_;
  ASSERT_TRUE(output_has("\u2190]0;owned")) << "ESC shows as its glyph";
  EXPECT_EQ(output_.find("\x1b]0;owned"), std::string::npos) << "a line byte reached the host terminal";
  EXPECT_NE(output_.find("\x1b[93m"), std::string::npos) << "bright yellow";
  EXPECT_NE(output_.find("\x1b[44m"), std::string::npos) << "on blue";

  // All at once, as a fast typist or a paste delivers them: nothing may stay buffered.
  type(std::string("\x1b[1;5H\x1bOP\x1b[1;2P\x1bx\x1d" "F0\x1d" "k") + std::string(1, '\0') + "\xC3\xA9\x7fq");
  const std::string want = "0 119 \n0 59 \n0 84 \n0 45 \n0 68 \n0 37 \n0 3 \n130 \n8 \n113 \n";
  ASSERT_TRUE(pump_until([&] { return results_.size() >= want.size(); })) << results_;
  EXPECT_EQ(results_, want);
  EXPECT_EQ(exit_status(), 0);
}

TEST_F(PtyConsole, SmallTerminalGetsAMessageUntilItGrows) {
  spawn(40, 10, [](int results) {
    Screen s;
    s.print("\xDB\xDB");
    run_console(s, results);
  });
  ASSERT_TRUE(output_has("80 x 25; this one is 40 x 10.")) << output_;
  EXPECT_NE(output_.find("VOXLINE III needs a terminal"), std::string::npos);
  EXPECT_EQ(output_.find("\u2588"), std::string::npos);

  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &ws), 0);  // the child hears SIGWINCH while it waits
  EXPECT_TRUE(output_has("\u2588\u2588")) << "repainted after growing, without a key";
  type("q");
  EXPECT_EQ(exit_status(), 0);
}

TEST_F(PtyConsole, HungUpTerminalEndsTheProgramInsteadOfSpinning) {
  spawn(80, 25, [](int results) {
    ::signal(SIGHUP, SIG_IGN);  // as under nohup: only the console can notice
    Screen s;
    s.print("ready");
    run_console(s, results);
  });
  ASSERT_TRUE(output_has("ready"));
  ::close(master_);
  master_ = -1;
  EXPECT_EQ(exit_status(), 4);
}

// A stream of bells (random line noise holds one in every 256 bytes) costs one write to
// the host terminal per frame, not one each.
TEST_F(PtyConsole, BellsOfOneFrameRingOnce) {
  spawn(80, 25, [](int results) {
    SystemClock clock;
    NcursesConsole console(clock);
    console.start();
    Screen s;
    s.print("one");
    for (int i = 0; i < 50; ++i) console.ring();
    console.paint(s);
    s.print(" two");
    console.paint(s);  // no bell rung since the last frame
    for (int i = 0; i < 50; ++i) console.ring();
    console.paint(s);  // nothing to draw, but the bell still goes out
    s.print(" three");
    console.paint(s);
    console.ring();
    console.stop();  // the last bell is not lost
    if (::write(results, "done\n", 5) < 0) ::_exit(1);
  });
  ASSERT_TRUE(pump_until([&] { return results_.find("done") != std::string::npos; }));
  EXPECT_EQ(exit_status(), 0);
  ASSERT_TRUE(output_to_end());
  EXPECT_NE(output_.find("three"), std::string::npos);
  EXPECT_EQ(std::count(output_.begin(), output_.end(), '\a'), 3) << output_;
}

// Paste marks: asked of the host terminal once however often they are wanted, given up
// when no longer wanted and again at stop; a marked paste reads as its marks and text, and
// a key keeps its host form (Shift-Up, as xterm sends it) beside its PC form.
TEST_F(PtyConsole, PasteMarksOnAndOffAndKeysInHostForm) {
  spawn(80, 25, [](int results) {
    SystemClock clock;
    NcursesConsole console(clock);
    console.start();
    Screen s;
    console.paint(s);
    console.set_paste_marks(true);
    console.set_paste_marks(true);
    if (::write(results, "on\n", 3) < 0) ::_exit(1);
    std::string seen;
    NoLine line;
    PollWaiter waiter(clock, console, line, [] { return std::optional<int64_t>(); });
    for (int events = 0; events < 5;) {
      const KeyEvent e = console.poll_event();
      if (e.empty()) {
        waiter.wait(true, false, std::nullopt);
        continue;
      }
      ++events;
      if (e.paste == KeyEvent::Paste::Start) seen += "[";
      if (e.paste == KeyEvent::Paste::End) seen += "]";
      if (e.ch) seen += static_cast<char>(e.ch);
      if (e.named && e.named->name == HostKeyName::UP && e.named->mods == MOD_SHIFT && e.pc == std::string("\0H", 2))
        seen += "^";
    }
    console.set_paste_marks(false);
    console.set_paste_marks(true);
    console.stop();
    seen += "\n";
    if (::write(results, seen.data(), seen.size()) < 0) ::_exit(1);
  });
  ASSERT_TRUE(pump_until([&] { return results_.find("on") != std::string::npos; }));
  type("\x1b[200~ab\x1b[201~\x1b[1;2A");
  ASSERT_TRUE(pump_until([&] { return results_.find("\n", 3) != std::string::npos; }));
  EXPECT_EQ(exit_status(), 0);
  ASSERT_TRUE(output_to_end());
  EXPECT_EQ(results_, "on\n[ab]^\n");
  auto count = [&](const std::string& what) {
    int n = 0;
    for (size_t at = output_.find(what); at != std::string::npos; at = output_.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("\x1b[?2004h"), 2);
  EXPECT_EQ(count("\x1b[?2004l"), 2);
  EXPECT_GT(output_.rfind("\x1b[?2004l"), output_.rfind("\x1b[?2004h"));
}

// Before a wait a change is painted at most once a frame: one that comes right after a paint
// is put off until the frame is due, and the wait is told when that is.
TEST_F(PtyConsole, PaintsBeforeAWaitAtMostOnceAFrame) {
  spawn(80, 25, [](int results) {
    VirtualClock clock;
    const int64_t t0 = clock.now_ms();
    NcursesConsole console(clock);
    console.start();
    Screen s;
    s.print("first");
    const auto painted = console.paint_before_wait(clock.now_ms(), s);
    s.print(" second");
    clock.advance(10);
    const auto put_off = console.paint_before_wait(clock.now_ms(), s);
    const auto unchanged_yet = console.paint_before_wait(clock.now_ms(), s);
    clock.advance(15);
    const auto due = console.paint_before_wait(clock.now_ms(), s);
    const auto nothing = console.paint_before_wait(clock.now_ms(), s);
    console.stop();
    auto at = [&](std::optional<int64_t> t) { return t ? std::to_string(*t - t0) : std::string("-"); };
    const std::string r = at(painted) + " " + at(put_off) + " " + at(unchanged_yet) + " " + at(due) + " " + at(nothing) + "\n";
    if (::write(results, r.data(), r.size()) < 0) ::_exit(1);
  });
  ASSERT_TRUE(pump_until([&] { return results_.find('\n') != std::string::npos; }));
  EXPECT_EQ(results_, "- 25 25 - -\n");
  EXPECT_EQ(exit_status(), 0);
  ASSERT_TRUE(output_to_end());
  EXPECT_NE(output_.find("second"), std::string::npos) << "the change put off is painted once due";
}

// A type the library does not know, and one that cannot place the cursor, are refused with
// a message before anything reaches the terminal.
TEST_F(PtyConsole, RefusesUnknownTypesAndTypesWithoutCursorAddressing) {
  const std::pair<const char*, const char*> cases[] = {
      {"no-such-terminal", "the terminal type \"no-such-terminal\" is not known here"},
      {"dumb", "the terminal type \"dumb\" cannot move the cursor; set TERM to the terminal's real type"},
  };
  for (const auto& [type, message] : cases) {
    term_ = type;
    output_.clear();
    results_.clear();
    spawn(80, 25, [](int results) {
      SystemClock clock;
      NcursesConsole console(clock);
      try {
        console.start();
      } catch (const DeviceError& e) {
        const std::string m = e.detail() + "\n";
        if (::write(results, m.data(), m.size()) < 0) ::_exit(1);
        ::_exit(5);
      }
      ::_exit(0);
    });
    EXPECT_EQ(exit_status(), 5) << type;
    pump_until([&] { return results_.find('\n') != std::string::npos; });
    EXPECT_NE(results_.find(message), std::string::npos) << results_;
    pollfd p{master_, POLLIN, 0};
    while (::poll(&p, 1, 0) == 1 && (p.revents & POLLIN)) {
      char buf[256];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      output_.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(output_, "") << type << ": the terminal was written to";
    ::close(master_);
    master_ = -1;
    ::close(results_fd_);
    results_fd_ = -1;
  }
}

// Hang-up, interrupt, quit and terminate all end the program the same way: the wait that
// notices the signal throws, and the terminal is given back (out of the alternate screen
// and the keypad mode) before the program exits with 128 + the signal's number. The
// waiter is made before the console starts, as the program does, so the terminal library
// finds the signals taken and installs no handlers of its own.
class EndingSignals : public PtyConsole, public ::testing::WithParamInterface<int> {};

TEST_P(EndingSignals, GiveTheTerminalBackAndExit) {
  spawn(80, 25, [](int) {
    SystemClock clock;
    NcursesConsole console(clock);
    NoLine line;
    Screen screen;
    screen.print("ready");
    PollWaiter waiter(clock, console, line, [&]() -> std::optional<int64_t> { console.paint(screen); return std::nullopt; });
    console.start();
    try {
      for (;;) {
        console.poll_key();
        waiter.wait(true, false, std::nullopt);
      }
    } catch (const TerminationRequested& e) {
      console.stop();
      ::_exit(128 + e.signal_number());
    }
  });
  ASSERT_TRUE(output_has("ready"));
  ASSERT_TRUE(output_has("\x1b[?1h\x1b=")) << "keypad mode was on";
  output_.clear();  // what follows is the ending's alone
  ::kill(pid_, GetParam());
  EXPECT_TRUE(output_has("\x1b[?1l\x1b>")) << "keypad mode left";
  EXPECT_TRUE(output_has("\x1b[?1049l")) << "alternate screen left";
  EXPECT_EQ(exit_status(), 128 + GetParam());
}

INSTANTIATE_TEST_SUITE_P(HupIntQuitTerm, EndingSignals, ::testing::Values(SIGHUP, SIGINT, SIGQUIT, SIGTERM));

// Each key as the terminal sends it, under each common terminal type, reaches the program
// as the PC's code. A key is sent as its entry's string where the entry names it (the
// library then matches it) and as xterm sends it where not (the decoder reads it).
class TerminalKeys : public PtyConsole, public ::testing::WithParamInterface<const char*> {};

TEST_P(TerminalKeys, DecodeToPcCodes) {
  term_ = GetParam();
  struct KeyCase {
    const char* what;
    std::vector<const char*> caps;  // every capability the entry may give this key
    std::string xterm;              // the sequence when the entry names none of them
    std::string want;               // the PC key's bytes as the child reports them
  };
  const std::vector<KeyCase> cases = {
      {"Shift-Tab", {"kcbt", "kcbt2"}, "\x1b[Z", "0 15 "},
      {"Up", {"kcuu1"}, "\x1b[A", "0 72 "},
      {"Down", {"kcud1"}, "\x1b[B", "0 80 "},
      {"Left", {"kcub1"}, "\x1b[D", "0 75 "},
      {"Right", {"kcuf1"}, "\x1b[C", "0 77 "},
      {"Home", {"khome"}, "\x1b[H", "0 71 "},
      {"End", {"kend"}, "\x1b[F", "0 79 "},
      {"PgUp", {"kpp"}, "\x1b[5~", "0 73 "},
      {"PgDn", {"knp"}, "\x1b[6~", "0 81 "},
      {"F1", {"kf1"}, "\x1bOP", "0 59 "},
      {"F2", {"kf2"}, "\x1bOQ", "0 60 "},
      {"F3", {"kf3"}, "\x1bOR", "0 61 "},
      {"F4", {"kf4"}, "\x1bOS", "0 62 "},
      {"F5", {"kf5"}, "\x1b[15~", "0 63 "},
      {"F6", {"kf6"}, "\x1b[17~", "0 64 "},
      {"F7", {"kf7"}, "\x1b[18~", "0 65 "},
      {"F8", {"kf8"}, "\x1b[19~", "0 66 "},
      {"F9", {"kf9"}, "\x1b[20~", "0 67 "},
      {"F10", {"kf10"}, "\x1b[21~", "0 68 "},
      {"F11", {"kf11"}, "\x1b[23~", "0 133 "},
      {"F12", {"kf12"}, "\x1b[24~", "0 134 "},
  };
  std::vector<std::pair<std::string, std::string>> sends;  // what to type, what must come
  for (const KeyCase& c : cases) {
    bool named = false;
    for (const char* cap : c.caps) {
      const std::string seq = terminfo_string(term_, cap);
      // vt100 gives the keypad's sequences to F5-F10: those keys type digits (below).
      const bool keypad = seq.size() == 3 && seq[1] == 'O' && seq[2] >= 'j' && seq[2] <= 'y';
      if (seq.empty() || keypad) continue;
      sends.push_back({seq, c.want});
      named = true;
    }
    if (!named) sends.push_back({c.xterm, c.want});
  }
  // The numeric keypad in application mode: ESC O p..y, , - . Enter and the operators.
  const std::string pad = "pqrstuvwxylmnMjko";
  const std::string chars = "0123456789,-.\r*+/";
  for (size_t i = 0; i < pad.size(); ++i)
    sends.push_back({std::string("\x1bO") + pad[i], std::to_string(static_cast<unsigned char>(chars[i])) + " "});

  spawn(80, 25, [](int results) {
    Screen s;
    s.print("ready");
    run_console(s, results);
  });
  ASSERT_TRUE(output_has("ready"));
  for (const auto& [seq, want] : sends) {
    // Each key is followed by an "x", so a key that decodes to nothing shows as such.
    results_.clear();
    type(seq + "x");
    ASSERT_TRUE(pump_until([&] { return results_.find("120 \n") != std::string::npos; })) << term_ << " " << seq;
    std::string printable;
    for (char ch : seq) printable += ch == 27 ? std::string("\\E") : std::string(1, ch);
    EXPECT_EQ(results_, want + "\n120 \n") << term_ << ": " << printable;
  }
  type("q");
  EXPECT_EQ(exit_status(), 0);
}

INSTANTIATE_TEST_SUITE_P(CommonTypes, TerminalKeys,
                         ::testing::Values("xterm-256color", "tmux-256color", "screen-256color", "linux", "vt100"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

}  // namespace
}  // namespace vox
