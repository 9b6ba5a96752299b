/*
 * Runs parse_options over small command lines and environments and compares the Options it fills,
 * or the error it returns, with what a user should get. Good input goes through one helper that
 * returns the filled Options, and bad input is judged by its full printed message. Two tables
 * carry most of the cases, each row parsed into a new Options so that no row depends on the one
 * before. A third table feeds the same speeds to the serial parameter parser, to keep the two
 * ranges equal. The last test sets environment variables against options.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/base/errors.h"
#include "platform/serial/open_spec.h"

namespace vox {
namespace {

using Args = std::vector<std::string>;
using Env = std::map<std::string, std::string>;

// Parses input that is expected to be good. A refusal is recorded without ending the test, so the
// caller still gets an Options back, holding whatever was set before the error.
Options parsed(const Args& args, const Env& env = {}) {
  Options o;
  auto err = parse_options(args, env, o);
  // The streamed part runs only when the expectation fails, so err is dereferenced only when it
  // holds a message.
  EXPECT_FALSE(err) << *err;
  return o;
}

// Every row names its arguments and brings its own check, since each touches different fields. A
// new option needs a row here, and one in the next table if it can refuse a value.
TEST(Options, ValuesTakeBothFormsAndLandInTheirFields) {
  struct Case {
    const char* name;
    Args args;
    // Each lambda has a type of its own; std::function lets them share one array.
    std::function<void(const Options&)> check;
  } cases[] = {
      {"--com1 with =", {"--com1=/dev/ttyUSB0"}, [](const Options& o) { EXPECT_EQ(o.com1, "/dev/ttyUSB0"); }},
      {"--com1 with a space", {"--com1", "/dev/ttyUSB0"}, [](const Options& o) { EXPECT_EQ(o.com1, "/dev/ttyUSB0"); }},
      {"a plain argument is COM1", {"/dev/ttyACM0", "-b", "115200"},
       [](const Options& o) {
         EXPECT_EQ(o.com1, "/dev/ttyACM0");
         EXPECT_EQ(o.run.baud, "115200");
         // A speed alone means 8N1.
         EXPECT_EQ(o.run.data_bits, "8");
         EXPECT_EQ(o.run.parity, "N");
         EXPECT_EQ(o.run.stop_bits, "1");
       }},
      {"a socket as the console's device", {"tcp://127.0.0.1:7000"},
       [](const Options& o) {
         // The address stays whole in com1, and being a plain argument is what makes it a console;
         // the next row gives a socket through --com1 and gets none.
         EXPECT_EQ(o.com1, "tcp://127.0.0.1:7000");
         EXPECT_TRUE(o.run.console);
       }},
      {"a socket behind --com1 is no console", {"--com1=unix:/run/vm.sock"},
       [](const Options& o) {
         EXPECT_EQ(o.com1, "unix:/run/vm.sock");
         EXPECT_FALSE(o.run.console);
       }},
      {"a console's defaults", {"/dev/ttyUSB0"},
       [](const Options& o) {
         // A console brings this whole set of values with it. The row with no arguments at all
         // shows the other side: no speed, XON/XOFF flow, teletype and CP437.
         EXPECT_TRUE(o.run.console);
         EXPECT_EQ(o.run.baud, "115200");
         EXPECT_EQ(o.run.data_bits, "8");
         EXPECT_EQ(o.flow, FlowControl::None);
         EXPECT_TRUE(o.run.no_xon_xoff);
         EXPECT_TRUE(o.run.quiet_open);
         EXPECT_EQ(o.run.emulation, Emulation::Ansi);
         EXPECT_EQ(o.run.charset, Charset::Utf8);
         EXPECT_TRUE(o.run.maps.obsdel);
         EXPECT_EQ(o.run.keys, KeyMap::Host);
         EXPECT_TRUE(o.run.esc_cancels);
       }},
      {"each console default gives way to its option",
       {"/dev/ttyUSB0", "--flow=xon", "--init=on", "--emulation=tty", "--charset=cp437", "--backspace=bs",
        "--keys=pc", "--esc=type", "--frame=7E1"},
       [](const Options& o) {
         // Overriding every default does not undo the console itself.
         EXPECT_TRUE(o.run.console);
         // --frame replaces only the frame: 7E1 changes the parity to E while the console's speed
         // stays 115200.
         EXPECT_EQ(o.run.baud, "115200");
         EXPECT_EQ(o.run.parity, "E");
         EXPECT_EQ(o.flow, FlowControl::Xon);
         // The flow setting and this flag move together: --flow=xon has to clear what the console
         // default set, or the line and the program would disagree about XON/XOFF.
         EXPECT_FALSE(o.run.no_xon_xoff);
         EXPECT_FALSE(o.run.quiet_open);
         EXPECT_EQ(o.run.emulation, Emulation::Teletype);
         EXPECT_EQ(o.run.charset, Charset::Cp437);
         EXPECT_FALSE(o.run.maps.obsdel);
         EXPECT_EQ(o.run.keys, KeyMap::Pc);
         EXPECT_FALSE(o.run.esc_cancels);
       }},
      {"--com1 is no console", {"--com1=/dev/ttyUSB0", "--keys=host"},
       [](const Options& o) {
         // Compares the whole RunOptions with a default one that differs in two fields, so a
         // console default leaking into --com1 fails here whichever field it lands in. A failure
         // tells only that they differ, not where.
         EXPECT_TRUE(o.run == [] {
           RunOptions r;
           r.keys = KeyMap::Host;
           r.maps.obsdel = true;  // a modern terminal's Backspace
           return r;
         }());
       }},
      {"an ssh line as the plain argument is a console", {"ssh://pat@host.example:2222"},
       [](const Options& o) {
         // User, host and port are not split off at this stage; com1 keeps the text as given.
         EXPECT_EQ(o.com1, "ssh://pat@host.example:2222");
         EXPECT_TRUE(o.run.console);
         EXPECT_TRUE(o.run.quiet_open);
       }},
      {"--com1=ssh:// types no init string into the session", {"--com1=ssh://host"},
       [](const Options& o) {
         EXPECT_FALSE(o.run.console);
         // quiet_open does not depend on console: an ssh line turns it on even through --com1, and
         // the next row shows that --init=on still has the last word.
         EXPECT_TRUE(o.run.quiet_open);
       }},
      {"unless --init asks for it", {"--com1=ssh://host", "--init=on"},
       [](const Options& o) { EXPECT_FALSE(o.run.quiet_open); }},
      {"--baud= and any speed", {"--baud=250000"}, [](const Options& o) { EXPECT_EQ(o.run.baud, "250000"); }},
      {"-b with the speed joined to it", {"-b115200"}, [](const Options& o) { EXPECT_EQ(o.run.baud, "115200"); }},
      {"--frame in lower case, without a speed", {"--frame", "7e1"},
       [](const Options& o) {
         // Without a speed the frame stands alone and baud stays unset, where a plain device
         // argument would have filled in 115200. The lower-case e is stored as E.
         EXPECT_FALSE(o.run.baud);
         EXPECT_EQ(o.run.data_bits, "7");
         EXPECT_EQ(o.run.parity, "E");
         EXPECT_EQ(o.run.stop_bits, "1");
       }},
      {"--flow none: no XON/XOFF of the program's", {"--flow=none"},
       [](const Options& o) {
         EXPECT_EQ(o.flow, FlowControl::None);
         EXPECT_TRUE(o.run.no_xon_xoff);
       }},
      {"--flow rts", {"--flow", "rts"}, [](const Options& o) {
         EXPECT_EQ(o.flow, FlowControl::RtsCts);
         // Of the three --flow values only none sets this flag; hardware flow control leaves it
         // off.
         EXPECT_FALSE(o.run.no_xon_xoff);
       }},
      {"--dtr off --rts=off", {"--dtr", "off", "--rts=off"},
       [](const Options& o) {
         EXPECT_FALSE(o.dtr_on);
         EXPECT_FALSE(o.rts_on);
       }},
      {"maps combine and repeat", {"--map", "inlcrnl,OBSDEL", "--map=IGNCR"},
       [](const Options& o) {
         // Names are taken in either case, and a second --map adds to the first instead of
         // replacing it.
         EXPECT_TRUE(o.run.maps.inlcrnl && o.run.maps.obsdel && o.run.maps.igncr);
         // None of the three maps touches the Enter key, so it still sends a bare CR.
         EXPECT_EQ(o.run.maps.enter(), "\r");
         EXPECT_FALSE(o.run.maps.icrnl || o.run.maps.odelbs);
       }},
      {"the later Enter map wins", {"--map", "OCRLF", "--map=ocrcrlf"},
       [](const Options& o) { EXPECT_EQ(o.run.maps.enter(), "\r\n"); }},
      {"log with timestamps", {"--log", "s.log", "--log-timestamps"},
       [](const Options& o) {
         EXPECT_EQ(o.log_file, "s.log");
         EXPECT_TRUE(o.log_timestamps);
       }},
      {"emulation and charset", {"--emulation", "ansi", "--charset=utf-8"},
       [](const Options& o) {
         EXPECT_EQ(o.run.emulation, Emulation::Ansi);
         // The spelling utf-8 is taken as well as the utf8 that the error text offers.
         EXPECT_EQ(o.run.charset, Charset::Utf8);
       }},
      {"hex view over the teletype", {"--emulation", "ansi", "--emulation=hex"},
       [](const Options& o) {
         // Hex is a flag beside the emulation, not one of its values. Choosing it also puts the
         // emulation back to teletype, so the ansi given first leaves no trace.
         EXPECT_TRUE(o.run.hex_view);
         EXPECT_EQ(o.run.emulation, Emulation::Teletype);
       }},
      {"the bulletin-board flavour", {"--emulation=bbs"},
       [](const Options& o) {
         EXPECT_EQ(o.run.emulation, Emulation::Bbs);
         EXPECT_FALSE(o.run.hex_view);
       }},
      {"the last --emulation wins", {"--emulation", "hex", "--emulation", "ansi"},
       [](const Options& o) {
         // The opposite order: a later emulation has to clear the hex flag too, or ansi would be
         // set with the hex view still on.
         EXPECT_FALSE(o.run.hex_view);
         EXPECT_EQ(o.run.emulation, Emulation::Ansi);
       }},
      {"switches", {"--no-reconnect", "--no-zmodem-autostart", "--zmodem-escape-all", "-l", "--timestamps", "--keep-dtr"},
       [](const Options& o) {
         EXPECT_TRUE(o.keep_dtr);
         EXPECT_TRUE(o.run.screen_timestamps);
         EXPECT_TRUE(o.list_ports);
         EXPECT_FALSE(o.run.reconnect);
         EXPECT_FALSE(o.run.zmodem_autostart);
         EXPECT_TRUE(o.run.zmodem_escape_all);
       }},
      {"printers and drives with a space", {"--lpt2", "|lp", "--drive", "b:/tmp/x"},
       [](const Options& o) {
         // Printers are keyed by the device name with its colon, in upper case, and the bar stays
         // in the value to mark a command.
         EXPECT_EQ(o.printers.at("LPT2:"), "|lp");
         // The drive letter is stored in upper case, so b: and B: mean the same drive.
         EXPECT_EQ(o.drives.at('B'), "/tmp/x");
       }},
      {"output delays", {"--output-delay", "5", "--output-line-delay=0"},
       [](const Options& o) {
         EXPECT_EQ(o.run.output_delay_ms, 5);
         EXPECT_EQ(o.run.output_line_delay_ms, 0);
       }},
      {"--auto, also over a COM1 of the environment", {"--auto"},
       [](const Options& o) {
         EXPECT_TRUE(o.run.auto_device);
         // The directory to watch is /dev unless VOXLINE_DEV_DIR names another, which the last
         // test covers.
         EXPECT_EQ(o.dev_dir, "/dev");
       }},
      {"RS-485 with its delays", {"--rs485", "--rs485-delay-before", "100", "--rs485-delay-after=0"},
       [](const Options& o) {
         EXPECT_TRUE(o.rs485);
         // 100 is the highest delay taken; the table of bad values has 101 refused.
         EXPECT_EQ(o.rs485_delay_before_ms, 100);
         EXPECT_EQ(o.rs485_delay_after_ms, 0);
       }},
      {"defaults are the stored behaviour", {},
       [](const Options& o) {
         EXPECT_EQ(o.com1, "modem");
         // These four stay unset instead of getting a default value, so a value in one of them
         // means that an option or the console defaults put it there.
         EXPECT_FALSE(o.run.baud || o.run.parity || o.run.data_bits || o.run.stop_bits);
         EXPECT_EQ(o.flow, FlowControl::Xon);
         EXPECT_TRUE(o.dtr_on && o.rts_on && o.run.reconnect && o.run.zmodem_autostart);
         EXPECT_FALSE(o.run.zmodem_escape_all || o.list_ports || o.run.screen_timestamps || o.run.no_xon_xoff);
         EXPECT_FALSE(o.run.maps.any());
         EXPECT_EQ(o.run.emulation, Emulation::Teletype);
         EXPECT_FALSE(o.run.hex_view);
         EXPECT_EQ(o.run.charset, Charset::Cp437);
         EXPECT_EQ(o.run.output_delay_ms, 0);
         EXPECT_EQ(o.run.output_line_delay_ms, 0);
         EXPECT_FALSE(o.rs485);
         EXPECT_EQ(o.run.scrollback, 10000u);
       }},
      {"a history of any size, or none", {"--scrollback", "1000000", "--scrollback=0"},
       [](const Options& o) { EXPECT_EQ(o.run.scrollback, 0u); }},
      {"a history of a few lines", {"--scrollback=25"}, [](const Options& o) { EXPECT_EQ(o.run.scrollback, 25u); }},
  };
  for (const Case& c : cases) {
    // Adds the row's name to any failure inside its lambda, whose own line would not say which
    // arguments were parsed.
    SCOPED_TRACE(c.name);
    c.check(parsed(c.args));
  }
}

// A usage error is one line that names the option and the value, then where to look.
TEST(Options, BadValuesAreOneLineNamingTheOptionAndTheValue) {
  // says holds only the part that differs between rows; the program name before it and the help
  // hint after it are added at the comparison.
  struct Case {
    Args args;
    const char* says;
  } cases[] = {
      {{"--com1"}, "--com1: missing value (expected a device path, modem or none)"},
      {{"--com1="}, "--com1: missing value (expected a device path, modem or none)"},
      {{"--com2", ""}, "--com2: missing value (expected a device path, modem or none)"},
      {{"tcp://127.0.0.1"}, "'tcp://127.0.0.1': expected tcp://HOST:PORT"},
      {{"--com2=unix:"}, "'unix:': a Unix socket needs its path: unix:PATH"},
      {{"-b", "0"}, "-b: bad value '0' (expected a speed from 1 to 4000000)"},
      {{"-bfast"}, "-b: bad value 'fast' (expected a speed from 1 to 4000000)"},
      {{"--baud=9999999"}, "--baud: bad value '9999999' (expected a speed from 1 to 4000000)"},
      {{"--baud", "-1"}, "--baud: bad value '-1' (expected a speed from 1 to 4000000)"},
      {{"--frame", "X9Q"},
       "--frame: bad value 'X9Q' (expected like 8N1: data bits 5-8, parity N, E, O, M or S, stop bits 1 or 2)"},
      {{"--frame=8X1"},
       "--frame: bad value '8X1' (expected like 8N1: data bits 5-8, parity N, E, O, M or S, stop bits 1 or 2)"},
      {{"--flow", "maybe"}, "--flow: bad value 'maybe' (expected xon, none or rts)"},
      {{"--dtr", "1"}, "--dtr: bad value '1' (expected on or off)"},
      {{"--rts=ON"}, "--rts: bad value 'ON' (expected on or off)"},
      {{"--map", "INLCRNL,foo"},
       "--map: bad value 'foo' (expected a list of INLCRNL, ICRNL, IGNCR, OBSDEL, ODELBS, OCRLF, OCRCRLF)"},
      {{"--map", "IGNCR,"},
       "--map: bad value '' (expected a list of INLCRNL, ICRNL, IGNCR, OBSDEL, ODELBS, OCRLF, OCRCRLF)"},
      {{"--log"}, "--log: missing value (expected a file name)"},
      {{"--emulation", "vt52"}, "--emulation: bad value 'vt52' (expected tty, ansi, bbs or hex)"},
      {{"--charset=latin1"}, "--charset: bad value 'latin1' (expected cp437 or utf8)"},
      {{"--lpt3="}, "--lpt3: missing value (expected a file or |command)"},
      {{"--drive", "B"}, "--drive: bad value 'B' (expected a letter, a colon and a directory, like B:/home/me/files)"},
      {{"--phonebook"}, "--phonebook: missing value (expected a file name)"},
      // A control character in the value is shown, not sent to the terminal.
      {{"--flow", "x\x1b[2Jy"}, "--flow: bad value 'x\\x1b[2Jy' (expected xon, none or rts)"},
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"--pace=1"}, "unknown option '--pace=1'"},
      {{"/dev/a", "/dev/b"}, "unexpected argument '/dev/b' (COM1 is already '/dev/a')"},
      {{"--log-timestamps"}, "--log-timestamps: needs --log FILE"},
      {{"ssh://-oProxyCommand=x"}, "not an ssh line: 'ssh://-oProxyCommand=x' (expected ssh://[USER@]HOST[:PORT])"},
      {{"--com2=SSH://u@h:99999"}, "not an ssh line: 'SSH://u@h:99999' (expected ssh://[USER@]HOST[:PORT])"},
      {{"--output-delay", "10001"}, "--output-delay: bad value '10001' (expected a number of milliseconds from 0 to 10000)"},
      {{"--output-line-delay=-5"},
       "--output-line-delay: bad value '-5' (expected a number of milliseconds from 0 to 10000)"},
      {{"--rs485", "--rs485-delay-before", "101"},
       "--rs485-delay-before: bad value '101' (expected a number of milliseconds from 0 to 100)"},
      {{"--auto", "/dev/ttyUSB0"}, "--auto: COM1 is the next device that appears, not '/dev/ttyUSB0'"},
      {{"--com1=modem2", "--auto"}, "--auto: COM1 is the next device that appears, not 'modem2'"},
      {{"--auto", "--no-reconnect"}, "--auto: waits for the next device itself; not with --no-reconnect"},
      {{"--rs485-delay-after", "1"}, "--rs485-delay-after: needs --rs485"},
      {{"--rs485-delay-before=0"}, "--rs485-delay-before: needs --rs485"},
      {{"--output-delay", "99999999999"},
       "--output-delay: bad value '99999999999' (expected a number of milliseconds from 0 to 10000)"},
  };
  for (const Case& c : cases) {
    Options o;
    auto err = parse_options(c.args, {}, o);
    // This has to be an ASSERT, since the next line dereferences err. The price is that the first
    // row wrongly accepted ends the test, and the rows after it are not tried.
    ASSERT_TRUE(err) << c.args[0];
    // The whole text is compared, so a changed word, an extra line or a raw control character
    // fails. In the escape row the value's ESC byte must come out as the four visible characters
    // \x1b.
    EXPECT_EQ(usage_error(*err), std::string("voxline: ") + c.says + "\nTry 'voxline --help'.\n");
  }
}

// The speed given with --baud ends up in the serial parameters: a speed one takes and the
// other refuses would fail only when the line is opened, after start-up.
TEST(Options, BaudTakesTheSpeedsTheSerialParametersTake) {
  // The rows sit on both sides of the limits 1 and 4000000. Leading zeros are allowed, so
  // 00004000000 passes on its value despite its length, while 99999999999 would not fit in 32
  // bits. A sign, an exponent and empty text are refused.
  const struct {
    const char* speed;
    bool taken;
  } cases[] = {
      {"1", true},         {"300", true},       {"115200", true}, {"4000000", true},
      {"00004000000", true}, {"0", false},      {"4000001", false}, {"99999999999", false},
      {"-1", false},       {"+300", false},     {"3e5", false},    {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    Options o;
    // parse_options returns an error or nothing, so the negation reads as accepted.
    EXPECT_EQ(!parse_options({"--baud", c.speed}, {}, o), c.taken);
    // parse_open_spec reports a bad speed by throwing, so the speed counts as taken until a
    // DeviceError says otherwise.
    bool spec_takes = true;
    try {
      // For 300 this builds COM1:300,N,8,1; the rest of the text is the same for every row, so
      // only the speed can decide the outcome.
      parse_open_spec(std::string("COM1:") + c.speed + ",N,8,1");
    } catch (const DeviceError&) {
      spec_takes = false;
    }
    // Both parsers are held to the same expected value, which is what keeps them in step: widening
    // the range in one alone fails here.
    EXPECT_EQ(spec_takes, c.taken);
  }
}

// Each variable is first shown to work alone, so that the option winning afterwards proves
// precedence and not a variable that was never read.
TEST(Options, TheCommandLineWinsOverTheEnvironment) {
  Env env{{"VOXLINE_COM1", "/dev/ttyS0"}, {"VOXLINE_LPT1", "out.prn"}};
  EXPECT_EQ(parsed({}, env).com1, "/dev/ttyS0");
  EXPECT_EQ(parsed({}, env).printers.at("LPT1:"), "out.prn");
  EXPECT_EQ(parsed({"--com1", "/dev/ttyUSB0"}, env).com1, "/dev/ttyUSB0");
  // --auto goes over the environment's COM1 without a word; the tests' stand-in for /dev
  // comes from the environment only.
  EXPECT_TRUE(parsed({"--auto"}, env).run.auto_device);
  // Uses an environment without a COM1, so dev_dir is seen to come from its own variable.
  EXPECT_EQ(parsed({"--auto"}, {{"VOXLINE_DEV_DIR", "/tmp/dev"}}).dev_dir, "/tmp/dev");
}

}  // namespace
}  // namespace vox
