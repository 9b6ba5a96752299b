// The run's own line from the command line, the character maps, waiting for a vanished
// device and the session log, on the simulated platform.
#include "session/line_session.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include "core/constants.h"
#include "core/settings.h"
#include "platform/base/pc_key_codes.h"
#include "platform/files/session_log.h"
#include "sim/sim_platform.h"
#include "sim/terminal_fixture.h"
#include "sim/written_files.h"

namespace vox {
namespace {

using sim::Sim;
using sim::TerminalSim;

// The values are text, like those in the settings table. Call it before run(), which opens the
// line with them.
void run_line_115200_8n1(Program& p) {
  p.run.baud = "115200";
  p.run.parity = "N";
  p.run.data_bits = "8";
  p.run.stop_bits = "1";
}

// --- The run's default line ---

TEST(RunLine, OpensTheLineWithTheRunsSettingsButTheFileKeepsItsOwn) {
  for (bool damaged : {false, true}) {
    Sim sim;
    run_line_115200_8n1(sim.prog);
    const std::string& builtin = sim::BUILTIN_DEFAULTS_FILE;
    if (damaged) sim.dir.write("voxline.def", builtin.substr(0, 150));
    sim.run();
    ASSERT_FALSE(sim.peer.opens().empty());
    EXPECT_EQ(sim.peer.opens().back().speed, 115200);
    EXPECT_EQ(sim.peer.opens().back().parity, 'N');
    EXPECT_EQ(sim.peer.opens().back().data_bits, 8);
    // A first run, and the repair of a damaged file, write the built-in values.
    EXPECT_EQ(sim.dir.read("voxline.def"), builtin) << damaged;
  }
}

// A refused speed from the run ends the program with 1. It does not fall back to the built-in
// line, and it does not rewrite the file.
TEST(RunLine, ARefusedRunLineEndsWithTheMessageAndLeavesTheFileAlone) {
  Sim sim;
  run_line_115200_8n1(sim.prog);
  SettingsTable t = builtin_settings();
  // Makes the stored file differ from the built-in one, so a rewrite with the built-in values
  // would show in the last comparison.
  t.value(setting::ECHO) = "Y";
  sim.dir.write("voxline.def", defaults_file_text(t));
  // Only the run's speed is refused. The stored 300 would open, so a fallback to it would be
  // noticed.
  sim.peer.refuse_specs([](const OpenSpec& s) { return s.speed == 115200; });
  EXPECT_EQ(sim.run(), 1);
  EXPECT_TRUE(sim.showed("*** The serial line cannot be opened."));
  EXPECT_FALSE(sim.showed("Re-initializing"));
  EXPECT_EQ(sim.dir.read("voxline.def"), defaults_file_text(t));
}

// The run overrides field by field: a field it leaves empty keeps the stored value. Here the speed
// comes from the run and the odd parity from the file.
TEST(RunLine, StoredFramingStaysWhereTheRunGivesOnlyASpeed) {
  Sim sim;
  sim.prog.run.baud = "57600";  // as if -b with --frame 7E1 (the app turns -b alone into 8N1)
  SettingsTable t = builtin_settings();
  t.value(setting::PARITY) = "O";
  sim.dir.write("voxline.def", defaults_file_text(t));
  sim.run();
  EXPECT_EQ(sim.peer.opens().back().speed, 57600);
  EXPECT_EQ(sim.peer.opens().back().parity, 'O');
}

// The first visit to Alt-P picks 300, the second resets with F. The reset must give 115200,N and
// not the 300,E that the first run stored in the file.
TEST(RunLine, AltPResetGoesBackToTheRunsLine) {
  Sim sim;
  run_line_115200_8n1(sim.prog);
  sim.run();
  sim.keys.key(keycode::ALT_P);
  sim.keys.type("1");
  sim.keys.key(keycode::ALT_P);
  sim.keys.type("F");
  sim.run_terminal();
  const auto& opens = sim.peer.opens();
  // Stops the test here if an open is missing, as the index size() - 2 below needs at least two
  // entries. The three expected are the start, the 300 and the reset.
  ASSERT_GE(opens.size(), 3u);
  EXPECT_EQ(opens[opens.size() - 2].speed, 300);
  EXPECT_EQ(opens.back().speed, 115200);
  EXPECT_EQ(opens.back().parity, 'N');
  EXPECT_TRUE(sim.showed("Parameters reset to:"));
  EXPECT_TRUE(sim.showed("115200,N,8,1"));  // the whole framing, not cut at ten columns
}

// Alt-F: Enter over every setting but the first, then y (values ok), then permanent or not.
void alt_f(Sim& sim, const std::string& speed, bool permanent) {
  // Only queues keys; nothing happens until the caller runs the terminal.
  sim.keys.key(keycode::ALT_F);
  sim.keys.type(speed + "\r");
  // Starts at 2 because the speed above answered setting 1. One Enter too few or too many would
  // shift the two answers that follow onto the wrong questions.
  for (int i = 2; i <= SETTING_COUNT; ++i) sim.keys.type("\r");
  sim.keys.type("y");
  sim.keys.type(permanent ? "y" : "n");
}

// The new speed reaches the line in both cases; the last answer decides only whether the file is
// written. After "n" it still holds the 300 and E that the first run stored.
TEST(RunLine, AltFTakesSevenDigitSpeedsAndWritesOnlyWhenPermanent) {
  for (bool permanent : {false, true}) {
    Sim sim;
    run_line_115200_8n1(sim.prog);
    sim.run();
    alt_f(sim, "230400", permanent);
    sim.run_terminal();
    EXPECT_EQ(sim.peer.opens().back().speed, 230400) << permanent;
    SettingsTable stored;
    // An assertion, since the values below mean nothing if the file does not parse.
    ASSERT_EQ(parse_defaults_file(sim.dir.read("voxline.def"), stored), DefaultsParse::Ok);
    EXPECT_EQ(stored.value(setting::BAUD_RATE), permanent ? "230400" : "300");
    // What the editor showed and made permanent is the run's framing.
    EXPECT_EQ(stored.value(setting::PARITY), permanent ? "N" : "E");
  }
}

// The file written by the first run says 300 and E, so 115200 and N on the screen can only come
// from the run's options. No key follows Alt-F, so the editor is still open when the screen is
// read.
TEST(RunLine, AltFShowsTheRunsLineAsTheDefaults) {
  Sim sim;
  run_line_115200_8n1(sim.prog);
  sim.run();
  sim.keys.key(keycode::ALT_F);
  sim.run_terminal();
  EXPECT_TRUE(sim.shows("Baud rate       115200"));
  EXPECT_TRUE(sim.shows("Parity          N"));
}

// --- Maps ---

struct MapCase {
  const char* name;
  CharMaps maps;
  std::string received;
  std::string shown;  // what goes to the screen's teletype rules
};

// The result uses CR alone as the line end, and an LF that is left over is dropped. With inlcrnl,
// "b\r\nc" gives one CR because the LF belongs to the CR before it, while "c\n\nd" gives two, one
// for each lone LF.
TEST(Maps, ReceivedTextAsEachMapShowsIt) {
  const CharMaps none{};
  const CharMaps inlcrnl{.inlcrnl = true};
  const CharMaps icrnl_inlcrnl{.inlcrnl = true, .icrnl = true};
  const CharMaps igncr{.igncr = true};
  const CharMaps igncr_inlcrnl{.inlcrnl = true, .igncr = true};
  // With igncr alone both halves of a CR LF vanish and the lines run together. Adding inlcrnl
  // turns the LF into the line end, so "a\r\nb" becomes "a\rb".
  const MapCase cases[] = {
      {"no maps drop LFs as always", none, "a\nb\r\nc", "ab\rc"},
      {"an LF alone starts a line", inlcrnl, "a\nb\r\nc\n\nd", "a\rb\rc\r\rd"},
      {"CR LF split across reads", inlcrnl, "x\r", "x\r"},
      {"CR as LF, CR LF one line", icrnl_inlcrnl, "a\rb\r\nc\nd", "a\rb\rc\rd"},
      {"CRs dropped", igncr, "a\r\nb\rc", "abc"},
      {"CRs dropped, LF the line end", igncr_inlcrnl, "a\r\nb\nc", "a\rb\rc"},
  };
  for (const MapCase& c : cases) {
    // Each case needs fresh options, because they carry the memory of a final CR from one call to
    // the next. The CR at the end of "x\r" would otherwise swallow an LF at the start of the next
    // case.
    RunOptions run;
    run.maps = c.maps;
    std::string chunk = c.received;
    // Rewrites the chunk in place, and may shorten it.
    map_received(run, chunk);
    EXPECT_EQ(chunk, c.shown) << c.name;
  }
  // The memory spans reads: the LF of a CR LF that was cut in two makes no second line.
  RunOptions run;
  run.maps = inlcrnl;
  std::string first = "x\r", second = "\ny";
  map_received(run, first);
  map_received(run, second);
  EXPECT_EQ(second, "y");
}

// A map applies only when the whole text is the one mapped character, which keeps it off longer
// programmed texts such as "ATZ\r".
TEST(Maps, KeysSendTheMappedCodes) {
  const CharMaps obsdel{.obsdel = true}, odelbs{.odelbs = true}, both{.obsdel = true, .odelbs = true};
  EXPECT_EQ(key_to_send({}, "\b"), "\b");
  EXPECT_EQ(key_to_send(obsdel, "\b"), "\x7f");
  EXPECT_EQ(key_to_send(obsdel, "a\b"), "a\b");  // a programmable key's text goes as written
  EXPECT_EQ(key_to_send(odelbs, "\x7f"), "\b");
  // With both maps on, the two codes change places. Each key is mapped once, so the DEL made from
  // a BS is not turned back by the second map.
  EXPECT_EQ(key_to_send(both, "\b"), "\x7f");
  EXPECT_EQ(key_to_send(both, "\x7f"), "\b");
  const CharMaps lf{.ocrlf = true}, crlf{.ocrcrlf = true};
  EXPECT_EQ(key_to_send({}, "\r"), "\r");
  EXPECT_EQ(key_to_send(lf, "\r"), "\n");
  EXPECT_EQ(key_to_send(crlf, "\r"), "\r\n");
  EXPECT_EQ(key_to_send(crlf, "ATZ\r"), "ATZ\r");
}

// A line typed on the split screen ends with what Enter sends.
TEST(Maps, TheSplitScreenLineEndsAsEnterSends) {
  // The typed CR is not sent as it is: it ends the line and is replaced by the mapped ending, so
  // the same keys give three different byte strings.
  for (const auto& [maps, sent] : {std::pair{CharMaps{}, "ls\r"}, std::pair{CharMaps{.ocrlf = true}, "ls\n"},
                                   std::pair{CharMaps{.ocrcrlf = true}, "ls\r\n"}}) {
    TerminalSim sim;
    sim.prog.run.maps = maps;
    sim.keys.key(keycode::CTRL_HOME);
    sim.keys.type("ls\r");
    sim.run_terminal();
    EXPECT_EQ(sim.peer.sent(), sent);
  }
}

// Follows one set of bytes to three places. The screen gets the mapped text, the capture file gets
// the LFs as they came, and the remote gets DEL for the typed backspace.
TEST(Maps, TerminalShowsMappedTextCapturesItAsReceivedAndBackspaceSendsDel) {
  TerminalSim sim;
  Program& p = sim.prog;
  p.run.maps = CharMaps{.inlcrnl = true, .obsdel = true};
  p.st.terminal.echo_on = true;
  sim.keys.key(keycode::ALT_R, 0);
  sim.keys.type("cap.txt\r");
  // The times keep the order fixed: the capture is started first, the text arrives at 500 ms and
  // the typing follows at 1000 ms.
  sim.peer.arrive_at(sim.clock.now_ms() + 500, "one\ntwo\n");
  sim.keys.type("ab\b", sim.clock.now_ms() + 1000);
  sim.run_terminal();
  EXPECT_TRUE(sim.shows("one"));
  EXPECT_TRUE(sim.shows("two"));
  // Without inlcrnl the LFs would be dropped and both words would stand on one row.
  EXPECT_FALSE(sim.shows("onetwo"));
  EXPECT_EQ(sim.peer.sent().substr(sim.peer.sent().size() - 3), "ab\x7f");
  EXPECT_FALSE(sim.shows("ab"));  // the local echo still erased the b
  EXPECT_TRUE(sim.shows("a"));
  sim.keys.key(keycode::ALT_R);  // ends the capture
  sim.run_terminal();
  EXPECT_EQ(sim.dir.read("CAP.TXT").substr(0, 8), "one\ntwo\n");
}

// The three maps would change every CR and LF in the data, and the checksum or the stored file
// would then be wrong. The transfer must therefore read the line before any mapping.
TEST(Maps, AnXmodemReceiveTakesTheBytesUnmapped) {
  TerminalSim sim;
  Program& p = sim.prog;
  p.run.maps = CharMaps{.inlcrnl = true, .icrnl = true, .igncr = true};
  std::string data = "line\none\r\ntwo\rend";
  // An XMODEM block always carries 128 data bytes, so the short text is filled up with 0x1A. The
  // fill stays in the received file, which is why the file is compared with the padded data.
  data.resize(128, '\x1A');
  unsigned sum = 0;
  for (char c : data) sum += static_cast<unsigned char>(c);
  // The block is SOH, the number 1, its complement 255 - 1 = 254, the data, and the low eight bits
  // of the data's sum.
  const std::string block = std::string{SOH, 1, static_cast<char>(254)} + data + static_cast<char>(sum & 0xFF);
  int acks = 0;
  bool started = false;
  sim.peer.set_responder([&](std::string_view sent) {
    for (char c : sent) {
      // Plays the sender. The first NAK asks for the block, and the flag keeps a later NAK from
      // sending it again. The first ACK is for the block and brings the EOT; the ACK for the EOT
      // has a count of 2 and gets no answer.
      if (c == NAK && !started) {
        started = true;
        sim.peer.arrive_at(sim.clock.now_ms() + 30, block);
      } else if (c == ACK && ++acks == 1) {
        sim.peer.arrive_at(sim.clock.now_ms() + 30, std::string(1, EOT));
      }
    }
  });
  sim.keys.key(keycode::ALT_R);
  // The =x after the name asks for an XMODEM receive; a plain name, as in the test above, starts a
  // capture.
  sim.keys.type("data.bin=x\r");
  sim.run_terminal();
  EXPECT_TRUE(sim.showed("***End of File - verified"));
  EXPECT_EQ(sim.dir.read("DATA.BIN"), data);
}

// --- Waiting for a vanished device ---

// How often the screen shows the text now.
int times_shown(const Sim& sim, const std::string& text) {
  int n = 0;
  const std::string all = sim.screen_text();
  for (std::size_t at = 0; (at = all.find(text, at)) != std::string::npos; ++at) ++n;
  return n;
}

TEST(Reconnect, LostLineIsSaidOnceAwaitedAndReopenedWithTheSameParameters) {
  TerminalSim sim;
  Program& p = sim.prog;
  p.run.reconnect = true;
  const int64_t t0 = sim.clock.now_ms();
  sim.peer.arrive_at(t0 + 100, "before\r\n");
  sim.peer.vanish_at(t0 + 1000, t0 + 60000);
  sim.peer.arrive_at(t0 + 61000, "after the return\r\n");
  sim.keys.type("x", t0 + 5000);  // ignored while there is no line
  const OpenSpec spec = sim.peer.opens().back();
  const int waits_before = sim.waiter.waits();
  sim.run_terminal();
  EXPECT_TRUE(sim.showed("*** Line lost: /dev/ttySIM0"));
  EXPECT_TRUE(sim.showed("*** Waiting for it to come back; Alt-X leaves."));
  EXPECT_TRUE(sim.shows("before"));  // the screen is kept
  EXPECT_TRUE(sim.shows("*** Line back: /dev/ttySIM0"));
  EXPECT_TRUE(sim.shows("after the return"));  // no key pressed
  EXPECT_FALSE(sim.showed("<<>>"));
  EXPECT_EQ(sim.peer.opens().back(), spec);
  EXPECT_EQ(sim.peer.watches(), 1);
  EXPECT_EQ(sim.peer.sent().find('x'), std::string::npos);
  // A minute of waiting took a handful of wake-ups (the key, the return), not a spin.
  EXPECT_LT(sim.waiter.waits() - waits_before, 12);
  EXPECT_EQ(times_shown(sim, "Line lost"), 1);
}

// The wait has to listen to the keyboard as well as for the device, or the program could not be
// left while the device stays away.
TEST(Reconnect, AltXLeavesWhileWaiting) {
  TerminalSim sim;
  sim.prog.run.reconnect = true;
  sim.peer.vanish_at(sim.clock.now_ms() + 100);  // never comes back
  sim.keys.key(keycode::ALT_X, sim.clock.now_ms() + 2000);
  sim.keys.type("y", sim.clock.now_ms() + 2100);
  EXPECT_EQ(sim.run_terminal(), 0);
  EXPECT_TRUE(sim.showed("*** Line lost: /dev/ttySIM0"));
}

TEST(Reconnect, WithoutItTheLineErrorIsTheAlertAsBefore) {
  TerminalSim sim;
  sim.prog.run.reconnect = false;  // --no-reconnect
  sim.peer.vanish_at(sim.clock.now_ms() + 100, sim.clock.now_ms() + 500);
  sim.run_terminal();
  EXPECT_TRUE(sim.showed("<<>>"));
  EXPECT_FALSE(sim.showed("Line lost"));
  EXPECT_EQ(sim.peer.watches(), 0);
}

// --- --auto: the next device that appears ---

const std::string WAITING_ROW = "\x10 Waiting for a serial device to be plugged in  (Alt-X leaves)" + std::string(16, ' ') + "\x11";

// A run with --auto whose port has no device until back_ms, when one named name appears.
struct AutoDevice : ::testing::Test {
  Sim sim;
  const int64_t t0 = sim.clock.now_ms();
  void device_appears(std::optional<int64_t> back_ms, const std::string& name = "/dev/ttyUSB0") {
    sim.prog.run.auto_device = true;
    sim.peer.absent_until(back_ms);
    sim.peer.set_device_name(name);
  }
};

TEST_F(AutoDevice, StartsWaitingSaysSoOnRow25AndConnectsWhenADeviceAppears) {
  device_appears(t0 + 30000);
  sim.peer.arrive_at(t0 + 31000, "U-Boot 2024.01\r\n");
  sim.keys.type("x", t0 + 10000);  // ignored: there is no line yet
  const int waits_before = sim.waiter.waits();
  EXPECT_EQ(sim.run(), std::nullopt);
  EXPECT_TRUE(sim.showed("*** Waiting for a serial device; Alt-X leaves."));
  EXPECT_TRUE(sim.showed(WAITING_ROW));
  // Nothing was there to lose.
  EXPECT_FALSE(sim.showed("Line lost"));
  EXPECT_TRUE(sim.shows("*** Connected: /dev/ttyUSB0"));
  EXPECT_TRUE(sim.shows("U-Boot 2024.01"));
  EXPECT_EQ(sim.row(25), " ^PrtSc=prnt PgUp=tran PgDn=recv V=view D=dial E=echo M=mesg X=exit HOME=Help");
  EXPECT_EQ(sim.peer.sent().find('x'), std::string::npos);
  EXPECT_LT(sim.waiter.waits() - waits_before, 20);
  // Start-up's modem init went to no device: the session has sent nothing.
  EXPECT_EQ(sim.line.sent_count(), 0u);
  EXPECT_EQ(sim.line.received_count(), 16u);
}

TEST_F(AutoDevice, ADeviceThatGoesIsLostAndTheWaitStartsAgain) {
  device_appears(t0 + 1000, "/dev/ttyACM0");
  sim.peer.vanish_at(t0 + 5000, t0 + 9000);
  sim.peer.arrive_at(t0 + 10000, "again\r\n");
  sim.run();
  EXPECT_TRUE(sim.showed("*** Line lost: /dev/ttyACM0"));
  EXPECT_EQ(sim.peer.watches(), 2);
  EXPECT_TRUE(sim.shows("again"));
  EXPECT_EQ(times_shown(sim, "*** Connected: /dev/ttyACM0"), 2);
}

// A device that appears and does not open says why, once, and the wait goes on.
TEST_F(AutoDevice, ADeviceThatDoesNotOpenIsSaidOnceAndTheWaitGoesOn) {
  device_appears(t0 + 1000);
  sim.peer.fail_open(ERR_DEVICE_UNAVAILABLE);
  sim.run();
  EXPECT_EQ(times_shown(sim, "*** simulated open failure"), 1);
  EXPECT_TRUE(sim.shows("*** Connected: /dev/ttyUSB0"));
}

TEST_F(AutoDevice, ALongStableNameKeepsItsEnd) {
  device_appears(t0 + 1000, "/dev/serial/by-id/usb-Silicon_Labs_CP2102N_USB_to_UART_Bridge_Controller_8c3b-if00-port0");
  sim.run();
  EXPECT_TRUE(sim.shows("*** Connected: ...con_Labs_CP2102N_USB_to_UART_Bridge_Controller_8c3b-if00-port0"));
}

TEST_F(AutoDevice, AltXLeavesWhileWaitingAndNoKeepsTheWait) {
  device_appears(std::nullopt);
  sim.keys.key(keycode::ALT_X, t0 + 2000);
  sim.keys.type("n", t0 + 2100);
  sim.keys.key(keycode::ALT_X, t0 + 3000);
  sim.keys.type("y", t0 + 3100);
  EXPECT_EQ(sim.run(), 0);
  EXPECT_TRUE(sim.showed("*** Still waiting for a serial device; Alt-X leaves."));
}

// --- The session log ---

TEST(SessionLog, KeepsEveryByteAsReceivedWithAndWithoutTimes) {
  for (bool stamps : {false, true}) {
    TerminalSim sim;
    Program& p = sim.prog;
    p.st.applied.strip_count = 1;  // stripping changes the screen, not the log
    p.st.applied.strip_chars[0] = "a";
    SessionLog log(sim.clock, stamps);
    ASSERT_EQ(log.open(sim.dir.file("session.log")), std::nullopt);
    // The tap sits on the line itself, ahead of the stripping and the maps, so the log gets the
    // bytes as they arrived. It refers to the local log, which has to outlive the run.
    sim.line.set_tap([&](std::string_view b) { log.write(b); });
    p.run.log = &log;
    const int64_t t0 = sim.clock.now_ms();  // 1000000: 00:16:40.000 on the virtual day
    sim.peer.arrive_at(t0 + 123, std::string("abc\r\n\0\x1a", 7));
    sim.peer.arrive_at(t0 + 2500, "second");
    sim.peer.arrive_at(t0 + 2600, " part\nthird\n");
    sim.run_terminal();
    // A stamp is written when a line's first byte arrives. The NUL and 0x1A after the first LF
    // begin a line at 40.123, so "second" at 42.500 continues it without a stamp, and "third" gets
    // 42.600. The lengths 55 and 7 are given because a NUL would end a plain literal.
    const std::string want =
        stamps ? std::string("2026-01-01T00:16:40.123 abc\r\n2026-01-01T00:16:40.123 \0\x1a", 55) +
                     "second part\n2026-01-01T00:16:42.600 third\n"
               : std::string("abc\r\n\0\x1a", 7) + "second part\nthird\n";
    EXPECT_EQ(sim.dir.read("session.log"), want) << stamps;
  }
}

// /dev/full can be opened but fails each write with "No space left on device". The first chunk
// closes the log; the second is still shown and brings no second message.
TEST(SessionLog, AFailedWriteStopsTheLogWithOneMessage) {
  TerminalSim sim;
  Program& p = sim.prog;
  SessionLog log(sim.clock, false);
  ASSERT_EQ(log.open("/dev/full"), std::nullopt);
  sim.line.set_tap([&](std::string_view b) { log.write(b); });
  p.run.log = &log;
  sim.peer.arrive_at(sim.clock.now_ms() + 10, "one\r\n");
  sim.peer.arrive_at(sim.clock.now_ms() + 20, "two\r\n");
  sim.run_terminal();
  EXPECT_FALSE(log.is_open());
  EXPECT_TRUE(sim.shows("*** Session log stopped: /dev/full: No space left on device"));
  EXPECT_TRUE(sim.shows("two"));
  const std::string all = sim.screen_text();
  // The first and the last occurrence are the same, so there is just one.
  EXPECT_EQ(all.find("Session log stopped"), all.rfind("Session log stopped"));
}

// The link gives /dev/full a long name. The message must fit one row, so the path loses its
// beginning and the reason stays whole.
TEST(SessionLog, ALongPathKeepsItsEndAndTheWholeReason) {
  const std::string dir = ::testing::TempDir() + "/a-directory-with-a-rather-long-name-for-the-logs";
  ::mkdir(dir.c_str(), 0700);
  const std::string link = dir + "/session-of-the-day.log";
  ::unlink(link.c_str());
  // symlink fails if the name exists, so a link left by an interrupted run is removed first.
  ASSERT_EQ(::symlink("/dev/full", link.c_str()), 0);
  TerminalSim sim;
  Program& p = sim.prog;
  SessionLog log(sim.clock, false);
  ASSERT_EQ(log.open(link), std::nullopt);
  sim.line.set_tap([&](std::string_view b) { log.write(b); });
  p.run.log = &log;
  sim.peer.arrive_at(sim.clock.now_ms() + 10, "one\r\n");
  sim.run_terminal();
  // 25 characters of message, 3 dots, 26 of the path and 25 for the reason make 79, one less than
  // the 80 columns.
  const std::string row = "*** Session log stopped: ..." + link.substr(link.size() - 26) + ": No space left on device";
  EXPECT_EQ(row.size(), 79u);
  EXPECT_TRUE(sim.shows(row)) << sim.screen_text();
  ::unlink(link.c_str());
  ::rmdir(dir.c_str());
}

// open returns nullopt for success and an error otherwise.
TEST(SessionLog, AFileThatCannotBeOpenedIsRefused) {
  VirtualClock clock;
  SessionLog log(clock, false);
  EXPECT_NE(log.open("/nonexistent-dir/x.log"), std::nullopt);
  EXPECT_FALSE(log.is_open());
}

}  // namespace
}  // namespace vox

namespace vox {
namespace {

// "HH:MM:SS.mmm" of virtual time t on the simulated clock, whose wall day starts at midnight.
std::string stamp_at(int64_t t_ms) {
  char text[48];  // room for four ints of any value, as the compiler cannot see they are small
  const int64_t s = t_ms / 1000;
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", static_cast<int>(s / 3600 % 24),
                static_cast<int>(s / 60 % 60), static_cast<int>(s % 60), static_cast<int>(t_ms % 1000));
  return text;
}

// --timestamps: a received line starts with the time its first byte was shown, once however
// the line is cut into reads; a line in UTF-8 is cut between characters.
TEST(ScreenTimestamps, EachReceivedLineStartsWithTheTimeItBegan) {
  // The second chunk finishes the "boot: " line and begins another, so only its second part gets
  // the time t0 + 500.
  for (bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "utf-8" : "cp437");
    TerminalSim sim;
    sim.prog.run.screen_timestamps = true;
    if (utf8) sim.prog.st.terminal.charset = Charset::Utf8;
    const int64_t t0 = sim.clock.now_ms() + 1234;
    sim.peer.arrive_at(t0, "boot: ");
    sim.peer.arrive_at(t0 + 500, "ok\r\n\xc3\xa9t\xc3\xa9\r\n");
    sim.peer.arrive_at(t0 + 2000, "\r\nlast");
    sim.run_terminal();
    const std::string text = sim.screen_text();
    // With UTF-8 on, the two bytes of each accented letter become one glyph, 0x82. Otherwise each
    // byte is a glyph of its own.
    const std::string e = utf8 ? "\x82t\x82" : "\xc3\xa9t\xc3\xa9";  // shown as CP437 glyphs either way
    // The empty line has no stamp: two line ends come in a row, and the next stamp belongs to
    // "last".
    const std::string expect = stamp_at(t0) + " boot: ok\n" + stamp_at(t0 + 500) + " " + e + "\n\n" +
                               stamp_at(t0 + 2000) + " last";
    EXPECT_NE(text.find(expect), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace vox
