// Calls to "ssh:" hosts: the dial string and the line name taken apart into ssh's argument
// vector, and the modem running a stand-in ssh (a script first on PATH) in its pty.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/modem/modem_harness.h"
#include "platform/base/errors.h"
#include "platform/modem/pty_child.h"
#include "platform/modem/ssh_line.h"
#include "platform/modem/ssh_target.h"

namespace vox::test {
namespace {

// Checks ssh calls at three levels: a table drives the parsers and the argument vector without
// starting anything, ModemSshTest dials through the modem's command line, and two tests use
// PtyChild and SshLineBackend directly. The fixture writes a script named ssh into a fresh
// directory and puts that directory first in PATH, so a search for ssh finds the script. The tests
// wait for the script's READY before they send data or hang up, and use its pid to see that the
// child is gone. PATH and FAKE_SSH_STUBBORN belong to the whole process, so TearDown puts both
// back.
struct SshCase {
  std::string text;
  std::vector<std::string> argv;  // empty: refused
};

// gtest finds this by argument-dependent lookup, so it must stay in SshCase's namespace; a failing
// case is then shown by its dial string.
void PrintTo(const SshCase& c, std::ostream* os) { *os << c.text; }

class SshDialStringTest : public ::testing::TestWithParam<SshCase> {};

TEST_P(SshDialStringTest, GivesTheArgumentVector) {
  const SshCase& c = GetParam();
  std::optional<SshTarget> t = parse_ssh_dial(c.text);
  if (c.argv.empty()) {
    // The streamed part is evaluated only when the expectation fails, that is when t holds a
    // value, so the dereference is valid.
    EXPECT_FALSE(t) << ssh_display_name(*t);
    return;
  }
  ASSERT_TRUE(t);
  EXPECT_EQ(ssh_argv(*t), c.argv);
  // The same destination named as a line.
  std::string dest = c.text.substr(c.text.find(':') + 1);
  while (dest.back() == ' ') dest.pop_back();
  std::optional<SshTarget> url = parse_ssh_url("ssh://" + dest);
  ASSERT_TRUE(url);
  EXPECT_EQ(*url, *t);
}

// A port is passed on even when it is 22, and the brackets of an IPv6 address are dropped:
// a.b-c@[::1]:22 gives "-p 22 -- a.b-c@::1". The "--" ends ssh's options, and "-e none" turns off
// its escape character, which would otherwise act on some data bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, SshDialStringTest,
    ::testing::Values(
        SshCase{"ssh:pat@host.example", {"ssh", "-e", "none", "--", "pat@host.example"}},
        SshCase{" SSH:pat@host.example:2222 ", {"ssh", "-e", "none", "-p", "2222", "--", "pat@host.example"}},
        SshCase{"ssh:my_alias", {"ssh", "-e", "none", "--", "my_alias"}},
        SshCase{"ssh:root@127.0.0.1:65535", {"ssh", "-e", "none", "-p", "65535", "--", "root@127.0.0.1"}},
        SshCase{"ssh:a.b-c@[::1]:22", {"ssh", "-e", "none", "-p", "22", "--", "a.b-c@::1"}},
        SshCase{"ssh:[fe80::1]", {"ssh", "-e", "none", "--", "fe80::1"}},
        // Never an option, nor anything a shell or ssh would read more into.
        SshCase{"ssh:-oProxyCommand=x", {}}, SshCase{"ssh:-p@host", {}}, SshCase{"ssh:u@-host", {}},
        SshCase{"ssh:u@.host", {}}, SshCase{"ssh:u@host;rm", {}}, SshCase{"ssh:u@ho st", {}},
        SshCase{"ssh:u@h@x", {}}, SshCase{"ssh:u$(id)@h", {}}, SshCase{"ssh:@host", {}}, SshCase{"ssh:", {}},
        SshCase{"ssh:u@", {}}, SshCase{"ssh:u@host:", {}}, SshCase{"ssh:u@host:0", {}},
        SshCase{"ssh:u@host:65536", {}}, SshCase{"ssh:u@host:22x", {}}, SshCase{"ssh:u@host/", {}},
        SshCase{"ssh:u@[::1", {}}, SshCase{"ssh:u@[::1]x", {}}, SshCase{"ssh:u@[-1]", {}},
        SshCase{"ssh:u@[::1]:", {}}, SshCase{"ssh:u@host\x01", {}}, SshCase{"ssh:u@h\xc3\xa9", {}},
        SshCase{"ssh:" + std::string(65, 'u') + "@h", {}}, SshCase{"ssh:u@" + std::string(254, 'h'), {}},
        SshCase{"telnet.example:23", {}}));

TEST(SshUrl, NeedsBothSlashes) {
  EXPECT_FALSE(parse_ssh_url("ssh:/u@h"));
  EXPECT_FALSE(parse_ssh_url("ssh:u@h"));
  EXPECT_TRUE(parse_ssh_url("SSH://u@h"));
  // The brackets come back for display, so the colons of the address stay apart from the one
  // before the port.
  EXPECT_EQ(ssh_display_name(*parse_ssh_url("ssh://u@[::1]:2222")), "u@[::1]:2222");
}

// A stand-in for ssh: says what it was given and how its terminal is, then, as ssh does
// once the session is up, takes the terminal raw and passes 256 bytes back.
constexpr const char* FAKE_SSH = R"SH(#!/bin/sh
printf 'ARGV:'; for a; do printf ' [%s]' "$a"; done; printf '\n'
printf 'TERM:%s SIZE:%s PID:%s\n' "$TERM" "$(stty size)" "$$"
if [ -n "$FAKE_SSH_STUBBORN" ]; then trap '' HUP TERM; printf 'READY'; exec sleep 1000; fi
stty raw -echo -iexten
printf 'READY'
head -c 256
printf 'BYE'
)SH";

// The base constructor has already opened modem_ when SetUp changes PATH, so these tests rely on
// ssh being looked up at dialling, not at open.
class ModemSshTest : public ModemHarness {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/voxline-ssh-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    const std::string script = dir_ + "/ssh";
    // The temporary stream is flushed and closed at the end of this statement, before the script
    // can be run.
    std::ofstream(script) << FAKE_SSH;
    ::chmod(script.c_str(), 0700);
    // getenv may return null, and its string may not survive the setenv below, so a copy is kept.
    const char* path = std::getenv("PATH");
    old_path_ = path ? path : "";
    ::setenv("PATH", (dir_ + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    ::unsetenv("FAKE_SSH_STUBBORN");
    std::filesystem::remove_all(dir_);
  }

  // Dials and reads what the stand-in says up to READY; returns its pid.
  pid_t dial_fake(const std::string& number, const std::string& argv_line, const std::string& term) {
    // The expectations follow the order of the script's output, because each expect() discards
    // everything up to its match.
    send("ATDT" + number + "\r");
    EXPECT_TRUE(expect("CONNECT 2400\r\n"));
    EXPECT_TRUE(expect("ARGV: " + argv_line + "\r\n"));
    EXPECT_TRUE(expect("TERM:" + term + " SIZE:24 80 PID:"));
    // The pid is read with pump_until, since expect() would remove the digits along with the line
    // end. With "4711\r\n" in output_, eol is 4 and the pid 4711.
    std::size_t eol = 0;
    EXPECT_TRUE(pump_until([&] { return (eol = output_.find("\r\n")) != std::string::npos; }));
    const pid_t pid = std::atoi(output_.substr(0, eol).c_str());
    EXPECT_TRUE(expect("READY"));
    return pid;
  }

  // Signal 0 only tests for existence. A child that has ended but was not reaped still exists, so
  // ESRCH proves the reaping too.
  static bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

  std::string dir_, old_path_;
};

TEST_F(ModemSshTest, RunsSshInAPtyAndCarriesEveryByteBothWays) {
  const pid_t pid = dial_fake("ssh:pat@host.example:2222", "[-e] [none] [-p] [2222] [--] [pat@host.example]", "dumb");
  EXPECT_TRUE(modem_.on_line());
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  send(bytes);
  // The 256 bytes are exactly what the script's head takes before BYE. They include control
  // characters that a terminal not in raw mode would act on or translate.
  ASSERT_TRUE(expect(bytes + "BYE"));
  // ssh ending is the carrier's loss, and it has been reaped.
  ASSERT_TRUE(expect("\r\nNO CARRIER\r\n"));
  EXPECT_FALSE(modem_.connected());
  EXPECT_TRUE(gone(pid));
}

TEST_F(ModemSshTest, TheAnsiEmulationIsAnXterm) {
  // Set before dialling, because TERM is fixed in the child's environment when it starts.
  modem_.set_terminal_type("ANSI");
  dial_fake("ssh:h", "[-e] [none] [--] [h]", "xterm");
}

TEST_F(ModemSshTest, HangingUpEndsSsh) {
  pid_t pid = dial_fake("ssh:h", "[-e] [none] [--] [h]", "dumb");
  // Without the return to command mode, ATH0 would go to the remote as data.
  ASSERT_TRUE(escape());
  send("ATH0\r");
  ASSERT_TRUE(expect("OK\r\n"));
  EXPECT_FALSE(modem_.connected());
  EXPECT_TRUE(gone(pid));
  // DTR dropped (AT&D2, the default) ends it too.
  pid = dial_fake("ssh:h", "[-e] [none] [--] [h]", "dumb");
  // DTR is the first value. Nothing is pumped before the checks, so the child must be ended and
  // reaped within this call.
  modem_.set_control_lines({false, true, false});
  EXPECT_FALSE(modem_.connected());
  EXPECT_TRUE(gone(pid));
}

TEST_F(ModemSshTest, AChildThatIgnoresTheHangUpIsKilledAndReaped) {
  ::setenv("FAKE_SSH_STUBBORN", "1", 1);
  std::string error;
  // With the variable set, the script ignores HUP and TERM. Its exec keeps both the pid and the
  // ignored signals, so sleep ignores them as well.
  auto child = PtyChild::start({{"ssh", "h"}, "dumb", 80, 24, 50}, error);
  ASSERT_TRUE(child) << error;
  // Wait until the trap is set.
  std::string seen;
  char buf[256];
  for (int i = 0; i < 500 && seen.find("READY") == std::string::npos; ++i) {
    pollfd p{child->fd(), POLLIN, 0};
    ::poll(&p, 1, 10);
    if (auto n = child->read_some(buf, sizeof buf)) seen.append(buf, *n);
  }
  ASSERT_NE(seen.find("READY"), std::string::npos) << seen;
  const pid_t pid = child->pid();
  child->hang_up();
  EXPECT_TRUE(gone(pid));
  // 128 + 9 = 137 shows that SIGKILL ended it; HUP would give 129 and TERM 143.
  EXPECT_EQ(child->exit_status(), 128 + SIGKILL);
}

TEST_F(ModemSshTest, NoSshOnPathOrABadDestinationIsSaid) {
  ::setenv("PATH", (dir_ + "/none").c_str(), 1);
  send("ATDTssh:pat@host\r");
  ASSERT_TRUE(expect("cannot run ssh: No such file or directory\r\n\r\nNO CARRIER\r\n"));
  // A refused destination answers ERROR, unlike the call above, which was tried and ended in NO
  // CARRIER.
  send("ATDTssh:-oProxyCommand=sh\r");
  ASSERT_TRUE(expect("\r\nERROR\r\n"));
}

// The line: everything ssh said is read before its end is reported, once, as a line error;
// a DTR drop ends the session; reopening starts a new one.
TEST_F(ModemSshTest, AnSshLineEndsWithTheSessionAndReportsItOnce) {
  SshLineBackend line("ssh://pat@h", *parse_ssh_url("ssh://pat@h"));
  line.set_terminal_type("ANSI");
  line.open(spec_8n1());
  std::string got;
  // Unlike expect(), this keeps what it matched, so got holds the whole session for the later
  // searches.
  auto read_until = [&](const std::string& text) {
    char buf[512];
    for (int i = 0; i < 500 && got.find(text) == std::string::npos; ++i) {
      WaitSet ws;
      line.add_wait(ws);
      std::vector<pollfd> fds;
      for (int fd : ws.read_fds) fds.push_back({fd, POLLIN, 0});
      ::poll(fds.data(), fds.size(), 10);
      got.append(buf, line.fetch(buf, sizeof buf));
    }
    return got.find(text) != std::string::npos;
  };
  ASSERT_TRUE(read_until("READY")) << got;
  EXPECT_NE(got.find("ARGV: [-e] [none] [--] [pat@h]\r\nTERM:xterm SIZE:24 80"), std::string::npos) << got;
  const pid_t pid = line.child()->pid();
  line.send(std::string(256, 'x'));
  ASSERT_TRUE(read_until("BYE")) << got;
  try {
    for (int i = 0; i < 500; ++i) {
      WaitSet ws;
      line.add_wait(ws);
      std::vector<pollfd> fds;
      for (int fd : ws.read_fds) fds.push_back({fd, POLLIN, 0});
      ::poll(fds.data(), fds.size(), 10);
      line.pending();
    }
    FAIL() << "the end was never reported";
  } catch (const DeviceError& e) {
    EXPECT_EQ(e.code(), ERR_DEVICE_IO);
  }
  EXPECT_TRUE(gone(pid));
  // Once the loss has been thrown, pending() answers 0 instead of throwing again, while send()
  // still fails.
  EXPECT_EQ(line.pending(), 0u);
  EXPECT_THROW(line.send("more"), DeviceError);

  line.close();
  line.open(spec_8n1());
  // The first session's READY is still in got and would satisfy the next wait at once.
  got.clear();
  ASSERT_TRUE(read_until("READY")) << got;
  const pid_t second = line.child()->pid();
  line.set_control_lines({false, true, false});
  EXPECT_TRUE(gone(second));
  line.close();

  ::setenv("PATH", (dir_ + "/none").c_str(), 1);
  try {
    line.open(spec_8n1());
    FAIL() << "opened without ssh";
  } catch (const DeviceError& e) {
    EXPECT_EQ(e.code(), ERR_DEVICE_UNAVAILABLE);
    EXPECT_EQ(e.detail(), "ssh://pat@h: cannot run ssh: No such file or directory");
  }
}

}  // namespace
}  // namespace vox::test
