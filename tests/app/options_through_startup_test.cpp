// Every option of the command line, parsed as the program parses it and handed to the
// program as the program hands it, through start-up and a restart after a failure: what
// the option asks for must still happen afterwards, and must not happen without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/options.h"
#include "core/settings.h"
#include "platform/base/pc_key_codes.h"
#include "sim/sim_platform.h"

namespace vox {
namespace {

using Args = std::vector<std::string>;

// The failures after which start-up goes on again.
enum class Restart {
  DriveRefusesAWriteAtStart,  // the first defaults file cannot be written; a key resumes
  StoredLineRefused,          // the stored line is refused; the file is made afresh
  DriveRefusesAWriteLater,    // a screendump in the terminal cannot be written; a key resumes
};

const char* restart_name(Restart r) {
  switch (r) {
    case Restart::DriveRefusesAWriteAtStart: return "a write refused at start";
    case Restart::StoredLineRefused: return "the stored line refused";
    case Restart::DriveRefusesAWriteLater: return "a write refused in the terminal";
  }
  return "";
}

// A program started with these options that meets the failure and goes on; from `at`
// on, the restart is over and a case may act.
struct Started {
  sim::Sim sim;
  int64_t at = 0;
  std::vector<std::function<void(std::string_view)>> on_send;
  std::vector<std::pair<int64_t, std::string>> sent_at;  // every send with its time

  Started(const Args& args, Restart restart) {
    Options o;
    const auto err = parse_options(args, {}, o);
    EXPECT_FALSE(err) << *err;
    sim.prog.run = o.run;  // what run_app hands the program
    sim.peer.set_responder([this](std::string_view sent) {
      sent_at.emplace_back(sim.clock.now_ms(), std::string(sent));
      for (auto& f : on_send) f(sent);
    });
    const int64_t t0 = sim.clock.now_ms();
    switch (restart) {
      case Restart::DriveRefusesAWriteAtStart:
        sim.files.inject_failure(ERR_WRITE_PROTECTED, 1);
        sim.keys.type("k", t0 + 5000);
        break;
      case Restart::StoredLineRefused: {
        SettingsTable t = builtin_settings();
        t.value(setting::COMM_INIT) = ",CS,DS,PE";
        sim.dir.write("voxline.def", defaults_file_text(t));
        sim.peer.refuse_specs([](const OpenSpec& s) { return s.report_parity; });
        break;
      }
      case Restart::DriveRefusesAWriteLater:
        // The modem init is the first thing the program sends, once the line is up.
        on_send.push_back([this, armed = false](std::string_view) mutable {
          if (!armed) sim.files.inject_failure(ERR_WRITE_PROTECTED, 1);
          armed = true;
        });
        sim.keys.key(keycode::ALT_S, t0 + 5000);
        sim.keys.type("k", t0 + 10000);
        break;
    }
    at = t0 + 20000;
  }

  void run_and_check_restarted(Restart restart) {
    EXPECT_EQ(sim.run(), std::nullopt);  // still a terminal when nothing is left to happen
    switch (restart) {
      case Restart::DriveRefusesAWriteAtStart:
        EXPECT_TRUE(sim.showed("Correct and hit any key to resume.."));
        break;
      case Restart::StoredLineRefused:
        EXPECT_TRUE(sim.showed("*** Re-initializing Default File ***"));
        break;
      case Restart::DriveRefusesAWriteLater:
        EXPECT_TRUE(sim.showed("Correct and hit any key to resume.."));
        EXPECT_GE(sim.peer.opens().size(), 2u);  // the line was opened again
        break;
    }
  }

  bool sent(std::string_view bytes) const { return sim.peer.sent().find(bytes) != std::string::npos; }
  // When the first send of exactly these bytes went, or -1.
  int64_t time_sent(std::string_view bytes) const {
    for (const auto& [t, b] : sent_at)
      if (b == bytes) return t;
    return -1;
  }
  bool a_row_starts_with(const std::string& text) const {
    for (int r = 1; r <= 24; ++r)
      if (sim.row(r).starts_with(text)) return true;
    return false;
  }
};

// A ZMODEM receiver's ready answer, in hex (full duplex, overlapped I/O).
const std::string ZRINIT = "**\x18" "B0100000003" "9a32\r\x8a\x11";
// A sender's request to start, as sz sends it.
const std::string ZRQINIT = "rz\r**\x18" "B00000000000000\r\x8a\x11";

struct Case {
  const char* name;
  Args args;
  std::function<void(Started&)> act;
  // Checks what the program did, with the option (true) and started without any (false).
  std::function<void(const Started&, bool)> check;
  bool sets_the_line = false;  // a refused line then ends the program instead of a restart
  bool quiet_open = false;     // nothing is sent at open, where one restart arms its failure
};

const std::vector<Case>& program_cases() {
  static const std::vector<Case> cases = {
      {"a speed, and 8N1 with it", {"-b", "9600"}, [](Started&) {},
       [](const Started& s, bool with) {
         const OpenSpec& line = s.sim.peer.opens().back();
         EXPECT_EQ(line.speed, with ? 9600 : 300);
         EXPECT_EQ(line.parity, with ? 'N' : 'E');
         EXPECT_EQ(line.data_bits, with ? 8 : 7);
       },
       true},
      {"a frame", {"--frame", "7O2"}, [](Started&) {},
       [](const Started& s, bool with) {
         const OpenSpec& line = s.sim.peer.opens().back();
         EXPECT_EQ(line.speed, 300);
         EXPECT_EQ(line.parity, with ? 'O' : 'E');
         EXPECT_EQ(line.stop_bits, with ? 2 : 1);
       },
       true},
      {"no XON/XOFF of the program's", {"--flow", "none"},
       // A burst that fills the receive buffer: the program holds the remote with XOFF
       // until it has caught up, unless the line is paced otherwise.
       [](Started& s) { s.sim.peer.arrive_at(s.at, std::string(5000, 'x')); },
       [](const Started& s, bool with) { EXPECT_EQ(s.sent("\x13\x11"), !with); }},
      {"character maps", {"--map=OCRLF,INLCRNL"},
       [](Started& s) {
         s.sim.keys.type("\r", s.at);
         s.sim.peer.arrive_at(s.at + 100, "one\ntwo");
       },
       [](const Started& s, bool with) {
         EXPECT_EQ(s.sim.peer.sent().back(), with ? '\n' : '\r');
         EXPECT_EQ(s.a_row_starts_with("two"), with);
         EXPECT_EQ(s.sim.shows("onetwo"), !with);
       }},
      {"the next device that appears", {"--auto"},
       [](Started& s) { s.sim.peer.vanish_at(s.at, s.at + 500); },
       [](const Started& s, bool with) {
         EXPECT_EQ(s.sim.showed("*** Waiting for a serial device; Alt-X leaves."), with);
         EXPECT_EQ(s.sim.showed("*** Waiting for it to come back; Alt-X leaves."), !with);
       }},
      {"typed text paced out", {"--output-delay", "200", "--output-line-delay=300"},
       [](Started& s) { s.sim.keys.type("a\rb", s.at); },
       [](const Started& s, bool with) {
         EXPECT_EQ(s.time_sent("a"), s.at);
         EXPECT_EQ(s.time_sent("b") - s.time_sent("a"), with ? 700 : 0);
       }},
      {"no waiting for a vanished device", {"--no-reconnect"},
       [](Started& s) { s.sim.peer.vanish_at(s.at, s.at + 500); },
       [](const Started& s, bool with) {
         EXPECT_EQ(s.sim.showed("*** Line lost: /dev/ttySIM0"), !with);
         EXPECT_EQ(s.sim.peer.watches() > 0, !with);
       }},
      {"time stamps on the screen", {"--timestamps"},
       [](Started& s) { s.sim.peer.arrive_at(s.at, "hello\r\n"); },
       [](const Started& s, bool with) {
         bool stamped = false;
         for (int r = 1; r <= 24; ++r)
           stamped = stamped || std::regex_search(s.sim.row(r), std::regex("^[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} hello"));
         EXPECT_EQ(stamped, with);
         EXPECT_EQ(s.a_row_starts_with("hello"), !with);
       }},
      {"the ANSI emulation", {"--emulation", "ansi"},
       [](Started& s) { s.sim.peer.arrive_at(s.at, "\x1b[5;10HX"); },
       [](const Started& s, bool with) {
         EXPECT_EQ(s.sim.screen.char_at(5, 10) == 'X', with);
         EXPECT_EQ(s.sim.peer.terminal_type() == "ANSI", with);
       }},
      {"a history of a few lines", {"--scrollback", "5"},
       [](Started& s) {
         std::string lines;
         for (int i = 1; i <= 40; ++i) lines += "line " + std::to_string(i) + "\r\n";
         s.sim.peer.arrive_at(s.at, lines);
       },
       [](const Started& s, bool with) {
         const History& h = s.sim.prog.history;
         if (with) {
           ASSERT_EQ(h.size(), 5u);
           // Lines 18-40 are still on rows 1-23 (over what start-up drew): 13-17 left last.
           EXPECT_TRUE(h.text(0).starts_with("line 13")) << h.text(0);
           EXPECT_TRUE(h.text(4).starts_with("line 17")) << h.text(4);
         } else {
           EXPECT_GE(h.size(), 17u);  // at least the 40 lines less the 24 rows still shown
         }
       }},
      {"the hex view", {"--emulation=hex"},
       [](Started& s) { s.sim.peer.arrive_at(s.at, "AB"); },
       [](const Started& s, bool with) { EXPECT_EQ(s.sim.shows("41 42 "), with); }},
      {"UTF-8", {"--charset", "utf8"},
       [](Started& s) { s.sim.peer.arrive_at(s.at, "caf\xc3\xa9!"); },
       [](const Started& s, bool with) {
         EXPECT_EQ(s.sim.shows("caf\x82!"), with);
         EXPECT_EQ(s.sim.shows("caf\xc3\xa9!"), !with);
       }},
      {"no ZMODEM auto-start", {"--no-zmodem-autostart"},
       [](Started& s) { s.sim.peer.arrive_at(s.at, ZRQINIT); },
       [](const Started& s, bool with) {
         EXPECT_EQ(s.sent("**\x18" "B01"), !with);  // the receiver's answer
         EXPECT_EQ(s.sim.showed("===RECEIVE FILES WITH ZMODEM==="), !with);
       }},
      {"every control escaped in a ZMODEM send", {"--zmodem-escape-all"},
       [](Started& s) {
         s.sim.dir.write("SEND.BIN", "ab");
         s.sim.keys.key(keycode::PG_UP, s.at);
         s.sim.keys.type("SEND.BIN=Z\r", s.at + 100);
         s.on_send.push_back([&s, answered = false](std::string_view sent) mutable {
           if (answered || sent.find("**\x18" "B00") == std::string_view::npos) return;
           answered = true;
           s.sim.peer.arrive_at(s.sim.clock.now_ms() + 10, ZRINIT);
           s.sim.peer.arrive_at(s.sim.clock.now_ms() + 2000, std::string(8, '\x18'));
         });
       },
       [](const Started& s, bool with) {
         // The file offer's header: its frame type, 4, is a control character.
         EXPECT_EQ(s.sent("*\x18" "A\x04"), !with);
         EXPECT_EQ(s.sent("*\x18" "A\x18" "D"), with);
       }},
      {"the keys of a modern terminal", {"--keys", "host"},
       [](Started& s) { s.sim.keys.event(KeyEvent(std::string("\0Q", 2), HostKey{HostKeyName::PGDN}), s.at); },
       [](const Started& s, bool with) {
         EXPECT_EQ(s.sent("\x1b[6~"), with);
         EXPECT_EQ(s.sim.showed("===RECEIVE A FILE==="), !with);
       }},
      {"Backspace as DEL", {"--backspace=del"}, [](Started& s) { s.sim.keys.type("\b", s.at); },
       [](const Started& s, bool with) { EXPECT_EQ(s.sim.peer.sent().back(), with ? '\x7f' : '\b'); }},
      {"nothing sent at open", {"--init", "off"}, [](Started&) {},
       [](const Started& s, bool with) { EXPECT_EQ(s.sim.peer.sent().empty(), with); }, false, true},
      {"Esc leaves a prompt", {"--esc", "cancel"},
       [](Started& s) {
         s.sim.keys.key(keycode::ALT_G, s.at);
         s.sim.keys.type("\\ab\x1b", s.at + 100);
       },
       [](const Started& s, bool with) { EXPECT_EQ(s.sim.showed("===CANCELLED==="), with); }},
  };
  return cases;
}

TEST(OptionsThroughStartup, EveryOptionStillActsAfterARestart) {
  for (const Case& c : program_cases()) {
    for (Restart restart :
         {Restart::DriveRefusesAWriteAtStart, Restart::StoredLineRefused, Restart::DriveRefusesAWriteLater}) {
      if (restart == Restart::StoredLineRefused && c.sets_the_line) continue;
      if (restart == Restart::DriveRefusesAWriteLater && c.quiet_open) continue;
      for (bool with : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + ", " + restart_name(restart) + (with ? "" : ", without the option"));
        Started s(with ? c.args : Args{}, restart);
        c.act(s);
        s.run_and_check_restarted(restart);
        c.check(s, with);
      }
    }
  }
}

// A refused line the command line asked for ends the program: the file is not to blame.
TEST(OptionsThroughStartup, ARefusedLineOfTheCommandLineEndsTheProgram) {
  for (const Case& c : program_cases()) {
    if (!c.sets_the_line) continue;
    SCOPED_TRACE(c.name);
    Started s(c.args, Restart::StoredLineRefused);
    EXPECT_EQ(s.sim.run(), 1);
    EXPECT_TRUE(s.sim.showed("*** The serial line cannot be opened."));
  }
}

// The options that choose the devices, which the program builds once before start-up:
// they leave the program's part alone, so no restart can lose them.
const std::vector<Args>& device_options() {
  static const std::vector<Args> options = {
      {"--com1", "/dev/ttyUSB0"}, {"--com2=/dev/ttyS1"}, {"--lpt1", "out.prn"}, {"--lpt2=|lp"},
      {"--lpt3", "x.prn"},        {"--drive", "D:/tmp"}, {"--phonebook", "book"},  {"--pace"},
      {"--flow", "rts"},          {"--flow=xon"},        {"--dtr", "off"},        {"--rts=off"},
      {"--keep-dtr"},             {"--log", "s.log"},    {"--log=s.log", "--log-timestamps"},
      {"--help"},                 {"--version"},         {"--list"},
      {"--profile", "board"},     {"--list-profiles"},
      {"--rs485", "--rs485-delay-before", "1", "--rs485-delay-after=2"}};
  return options;
}

TEST(OptionsThroughStartup, TheDeviceOptionsLeaveTheProgramsPartAlone) {
  for (const Args& args : device_options()) {
    Options o;
    ASSERT_FALSE(parse_options(args, {}, o)) << args[0];
    EXPECT_TRUE(o.run == RunOptions{}) << args[0];
  }
}

// A new option belongs to one of the tables above, or this fails.
TEST(OptionsThroughStartup, EveryOptionIsInOneOfTheTables) {
  std::set<std::string> covered;
  auto add = [&](const Args& args) {
    for (const std::string& a : args) covered.insert(a.substr(0, a.find('=')));
  };
  for (const Case& c : program_cases()) add(c.args);
  for (const Args& args : device_options()) add(args);
  covered.insert("--baud");  // as -b
  for (const std::string& name : option_names()) EXPECT_TRUE(covered.count(name)) << name;
}

// A device named alone: a console on it. Nothing goes out when the line opens, the line is
// 115200 8N1, the screen is the remote's from the start and row 25 says where it goes;
// every default gives way to its option. --com1 is the classic start.
TEST(OptionsThroughStartup, ADeviceAloneIsAConsole) {
  struct Start {
    Args args;
    int speed;
    char parity;
    bool sends_at_open;
    const char* row25;
  } starts[] = {
      {{"/dev/ttyUSB0"}, 115200, 'N', false, " ttySIM0 115200 8N1  Ctrl-] ? help  keys: host"},
      {{"/dev/ttyUSB0", "-b", "9600", "--frame=7E1", "--keys=pc", "--init=on"}, 9600, 'E', true,
       " ttySIM0 9600 7E1  Ctrl-] ? help  keys: PC"},
      {{"--com1=/dev/ttyUSB0"}, 300, 'E', true, " ^PrtSc=prnt PgUp=tran PgDn=recv"},
  };
  for (const Start& st : starts) {
    SCOPED_TRACE(st.args[0] + (st.args.size() > 1 ? " " + st.args[1] : ""));
    Options o;
    ASSERT_FALSE(parse_options(st.args, {}, o));
    sim::Sim sim;
    sim.prog.run = o.run;
    sim.keys.type("x", 1000);
    EXPECT_EQ(sim.run(), std::nullopt);
    const OpenSpec& line = sim.peer.opens().back();
    EXPECT_EQ(line.speed, st.speed);
    EXPECT_EQ(line.parity, st.parity);
    // The first byte at the far end is the one typed, unless the line opened with the init.
    EXPECT_EQ(sim.peer.sent() == "x", !st.sends_at_open);
    EXPECT_EQ(sim.row(25).substr(0, std::string(st.row25).size()), st.row25);
    EXPECT_EQ(sim.showed("VOXLINE III"), st.sends_at_open && !o.run.console);  // the title
    // A console writes no state file into the directory it was started in.
    EXPECT_EQ(sim.dir.exists("voxline.def"), !o.run.console);
    EXPECT_EQ(sim.dir.exists("voxline.key"), !o.run.console);
  }
}

}  // namespace
}  // namespace vox
