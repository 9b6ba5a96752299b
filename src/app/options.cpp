/*
 * Turns the command line and a few environment variables into an Options record, or into one
 * message naming the first thing wrong. Values are laid down in layers: what the record already
 * holds, then the environment, then the arguments from left to right, then defaults that depend on
 * which options were named, and last the checks that involve several options at once. Two static
 * tables, one of bare flags and one of options with a value, drive the parser, the
 * side-effect-free reader and the list of names, so a new option needs one table row. The parser
 * writes into the record as it goes, so a failed parse leaves it partly changed.
 */
#include "app/options.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <string_view>

#include "platform/modem/rfc2217_backend.h"
#include "platform/modem/socket_backend.h"
#include "platform/modem/ssh_target.h"
#include "platform/serial/open_spec.h"

namespace vox {

// The defaults and limits quoted here are typed by hand; nothing ties them to the tables, the
// setters or console_defaults. Changing a limit there, such as the 1000000 of --scrollback, means
// changing this text and the row's expected string too.
const char* const USAGE =
    "usage: voxline DEVICE [options]     a console on a serial line\n"
    "       voxline [PROFILE] [--com1=DEV] [options]  the classic terminal and modem program\n"
    "  DEVICE             a console on DEVICE: 115200 8N1, no flow control, nothing sent at\n"
    "                     open, ANSI with UTF-8 both ways, Backspace sends DEL, the keys\n"
    "                     of a modern terminal go to the remote (F1-F12, Home, PgUp, Esc,\n"
    "                     ...), commands on Alt-letters and Ctrl-] (Ctrl-] ? lists them),\n"
    "                     Esc leaves the program's prompts; each option below changes one.\n"
    "                     DEVICE may be a socket (tcp://HOST:PORT, unix:PATH), a remote\n"
    "                     port behind a telnet COM-PORT server (rfc2217://HOST:PORT) or an\n"
    "                     ssh session (ssh://[USER@]HOST[:PORT])\n"
    "  PROFILE            the same as --profile PROFILE, when the config has [PROFILE]; a name\n"
    "                     with a '/' in it is always a DEVICE\n"
    "  --profile NAME     start with the options of [NAME] in ~/.config/voxline/config\n"
    "                     ($XDG_CONFIG_HOME/voxline/config), after those of [default]; the\n"
    "                     command line's own options win\n"
    "  --list-profiles    the profiles' names, one a line\n"
    "  --com1 DEV         the device behind COM1 as the classic program: stored defaults,\n"
    "                     modem init, teletype, the PC command keys; a serial device or pty\n"
    "                     path, a socket (tcp://HOST:PORT, unix:PATH), an ssh session\n"
    "                     (ssh://[USER@]HOST[:PORT]), or 'modem' for the built-in modem that\n"
    "                     dials telnet hosts (default: modem)\n"
    "  --com2 DEV         the device behind COM2 (default: none)\n"
    "  -b, --baud N       this run's line speed (any speed the device takes, e.g. 115200)\n"
    "  --frame 8N1        data bits 5-8, parity N/E/O/M/S, stop bits 1/2 (default with -b: 8N1)\n"
    "  --flow xon|none|rts  flow control: XON/XOFF as the program does it (default), none\n"
    "                     (a console's default), or hardware RTS/CTS as well\n"
    "  --dtr on|off, --rts on|off  the state of DTR and RTS at open (default: on); Alt-N\n"
    "                     shows them, turns one over or pulses DTR while connected\n"
    "  --keep-dtr         closing the line (Alt-X, Alt-P) leaves DTR and RTS up\n"
    "  --map LIST         comma-separated: INLCRNL (LF alone starts a new line), ICRNL, IGNCR,\n"
    "                     OBSDEL (Backspace sends DEL), ODELBS, OCRLF (Enter sends LF),\n"
    "                     OCRCRLF (Enter sends CR LF); terminal mode only\n"
    "  --keys pc|host     the PC's command keys (Home, PgUp, PgDn, F-keys; the classic\n"
    "                     default) or a modern terminal's keys to the remote (a console's)\n"
    "  --backspace bs|del what Backspace sends (BS classic, DEL in a console)\n"
    "  --init on|off      send the Modem init. setting when the line opens (on classic, off\n"
    "                     in a console, where nothing at all is sent at open)\n"
    "  --esc type|cancel  Esc at the program's own prompts: typed, or leaves them (console)\n"
    "  --no-reconnect     when a serial device vanishes, do not wait for it to come back\n"
    "  --log FILE         append every byte received from the line to FILE\n"
    "  --log-timestamps   start each logged line with its ISO-8601 time\n"
    "  --timestamps       start each received line on the screen with the time of day\n"
    "  --emulation tty|ansi|bbs|hex  teletype glyphs (classic), ANSI for a VT host (console),\n"
    "                     ANSI-BBS for bulletin-board art (Alt-A goes round them), or the\n"
    "                     received bytes in hex over the teletype (Alt-B toggles)\n"
    "  --charset cp437|utf8  received text, and typed text in ANSI (classic: cp437)\n"
    "  --no-zmodem-autostart  a ZMODEM download offered by the remote does not start by itself\n"
    "  --zmodem-escape-all  ZMODEM sends escape every control character, for a line that eats\n"
    "                     them (default: only those flow control and telnet need)\n"
    "  --scrollback N     lines kept of what scrolled off the top (default 10000, 0 none,\n"
    "                     at most 1000000)\n"
    "  --lpt1 TARGET      where printer output goes: a file, or |command (default: lpt1.prn)\n"
    "  --lpt2, --lpt3     the same for LPT2: and LPT3:\n"
    "  --drive X:DIR      drive letter X stands for directory DIR (A:, B:, C: default to the\n"
    "                     directory the program starts in)\n"
    "  --phonebook FILE   numbers the built-in modem looks up: lines 'number = host:port'\n"
    "  --pace             the built-in modem delivers received data at the line speed\n"
    "  --output-delay MS  wait MS milliseconds after each typed or pasted byte sent, for a\n"
    "                     board that drops input at full speed (not in file transfers)\n"
    "  --output-line-delay MS  and MS more after each CR or LF\n"
    "  --auto             COM1 is the next USB serial device plugged in (a new ttyUSB*,\n"
    "                     ttyACM* or /dev/serial/by-id name), and the next after it goes\n"
    "  --rs485            RS-485 half duplex: the serial driver raises RTS while it sends\n"
    "  --rs485-delay-before MS, --rs485-delay-after MS  RTS up MS (0-100) before sending,\n"
    "                     and down MS after (default: 0)\n"
    "  -l, --list         list the serial ports: driver, stable names, who holds one\n"
    "  -h, --help, -V, --version\n"
    "Every key has a fallback: Ctrl-] followed by a letter or digit (see the man page,\n"
    "voxline(1)). Environment: VOXLINE_COM1, VOXLINE_COM2, VOXLINE_LPT1, VOXLINE_PHONEBOOK.\n";

namespace {

// toupper is defined only for unsigned char values and EOF, so a byte above 0x7f held in a signed
// char must be converted first.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A value as the user typed it, for a message: anything that is not printable shows as
// \xNN, so a stray control character cannot act on the user's terminal.
std::string quoted(std::string_view v) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "'";
  for (char c : v) {
    // Unsigned before the shift: a byte such as 0xe9 in a signed char would be negative and u >> 4
    // would index before the start of hex.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f) {
      out.push_back(c);
    } else {
      // An ESC (0x1b) comes out as \x1b: 0x1b >> 4 is 1 and 0x1b & 15 is 11, the digit b. Bytes of
      // a UTF-8 character are shown this way too, one escape a byte.
      out += "\\x";
      out.push_back(hex[u >> 4]);
      out.push_back(hex[u & 15]);
    }
  }
  return out + "'";
}

// A setter takes the value (never empty) and gives back the part of it that is wrong, or
// nothing when it took it.
using Setter = std::function<std::optional<std::string>(const std::string&, Options&)>;

// One row of the value table. The long name is also the key recorded in the list of given options,
// whichever spelling was typed, and expected is pasted into both the missing-value and the
// bad-value message.
struct ValueOption {
  const char* name;
  const char* short_name;  // or null
  const char* expected;    // what the value should be, for the message when it is not
  Setter set;
};

// Leaves out untouched when the value is refused, and takes lower case only. The refused text goes
// back to the caller, which quotes it in the message.
std::optional<std::string> on_off(const std::string& v, bool& out) {
  if (v != "on" && v != "off") return v;
  out = v == "on";
  return std::nullopt;
}

std::optional<std::string> parse_baud(const std::string& v, Options& o) {
  // The same rule as the speed in the serial parameters, so a speed taken here is never
  // refused there.
  const std::optional<int> n = parse_line_speed(v);
  if (!n) return v;
  // Stored as the number written out again rather than as typed, so later readers of the text see
  // one spelling of a given speed.
  o.run.baud = std::to_string(*n);
  return std::nullopt;
}

// Takes either case: 7e1 gives data bits 7, parity E, stop bits 1. The length is tested first
// because the later conditions index all three characters. The three fields are set together or
// not at all, which parse_options relies on when it looks at data_bits alone.
std::optional<std::string> parse_frame(const std::string& v, Options& o) {
  std::string f = upper(v);
  if (f.size() != 3 || f[0] < '5' || f[0] > '8' || std::string("NEOMS").find(f[1]) == std::string::npos ||
      (f[2] != '1' && f[2] != '2'))
    return v;
  o.run.data_bits = f.substr(0, 1);
  o.run.parity = f.substr(1, 1);
  o.run.stop_bits = f.substr(2, 1);
  return std::nullopt;
}

std::optional<std::string> parse_ms(const std::string& v, int max, int& out) {
  // Five digits at most keep stoi within an int, since 99999 is the largest value that reaches it.
  // An empty string would pass this test and make stoi throw; parse_options refuses empty values
  // before calling a setter.
  if (v.size() > 5 || v.find_first_not_of("0123456789") != std::string::npos) return v;
  const int n = std::stoi(v);
  if (n > max) return v;
  out = n;
  return std::nullopt;
}

// The first name of the list that is not a map is the wrong part.
std::optional<std::string> parse_maps(const std::string& v, CharMaps& m) {
  // Names are added to the maps already set, so a second --map extends the first. Those before a
  // wrong name have been applied by the time it is reported.
  std::size_t start = 0;
  // The <= lets an empty last item be seen: for "ICRNL," start becomes 6, equal to the size, and
  // the empty name is returned as the wrong part instead of being passed over.
  while (start <= v.size()) {
    std::size_t comma = v.find(',', start);
    const std::string typed = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // Compared in upper case, while typed keeps the user's own spelling for the error message.
    const std::string name = upper(typed);
    if (name == "INLCRNL")
      m.inlcrnl = true;
    else if (name == "ICRNL")
      m.icrnl = true;
    else if (name == "IGNCR")
      m.igncr = true;
    else if (name == "OBSDEL")
      m.obsdel = true;
    else if (name == "ODELBS")
      m.odelbs = true;
    else if (name == "OCRLF" || name == "OCRCRLF") {
      // One Enter: the later of the two wins.
      m.ocrlf = name == "OCRLF";
      // Exactly one of the pair is left on: "OCRLF,OCRCRLF" first sets ocrlf, then clears it and
      // sets ocrcrlf.
      m.ocrcrlf = !m.ocrlf;
    } else
      return typed;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return std::nullopt;
}

// An option whose value is stored as given.
Setter text(std::string Options::*field) {
  // The lambda captures the member pointer, not an Options, so one table row serves whatever
  // record is passed in later.
  return [field](const std::string& v, Options& o) -> std::optional<std::string> {
    o.*field = v;
    return std::nullopt;
  };
}

// Only the pointer is captured, so port must outlive the table; the string literals passed below
// do. The key keeps its colon, as in "LPT1:", the same key parse_options fills from the
// environment, so the command line replaces that entry.
Setter printer(const char* port) {
  return [port](const std::string& v, Options& o) -> std::optional<std::string> {
    o.printers[port] = v;
    return std::nullopt;
  };
}

// Built on the first call and kept for the life of the program, so references to its rows and
// their name pointers stay valid after the call returns.
const std::vector<ValueOption>& value_options() {
  static const std::vector<ValueOption> table = {
      {"--com1", nullptr, "a device path, modem or none", text(&Options::com1)},
      {"--com2", nullptr, "a device path, modem or none", text(&Options::com2)},
      {"--baud", "-b", "a speed from 1 to 4000000", parse_baud},
      {"--frame", nullptr, "like 8N1: data bits 5-8, parity N, E, O, M or S, stop bits 1 or 2", parse_frame},
      {"--flow", nullptr, "xon, none or rts",
       [](const std::string& v, Options& o) -> std::optional<std::string> {
         if (v == "xon")
           o.flow = FlowControl::Xon;
         else if (v == "none")
           o.flow = FlowControl::None;
         else if (v == "rts")
           o.flow = FlowControl::RtsCts;
         else
           return v;
         // Derived again on every --flow, so "--flow none --flow xon" ends with XON/XOFF on. With
         // rts it is false as well: the hardware handshake is added to XON/XOFF, not put in its
         // place.
         o.run.no_xon_xoff = o.flow == FlowControl::None;
         return std::nullopt;
       }},
      {"--dtr", nullptr, "on or off", [](const std::string& v, Options& o) { return on_off(v, o.dtr_on); }},
      {"--rts", nullptr, "on or off", [](const std::string& v, Options& o) { return on_off(v, o.rts_on); }},
      {"--map", nullptr, "a list of INLCRNL, ICRNL, IGNCR, OBSDEL, ODELBS, OCRLF, OCRCRLF",
       [](const std::string& v, Options& o) { return parse_maps(v, o.run.maps); }},
      {"--log", nullptr, "a file name", text(&Options::log_file)},
      {"--emulation", nullptr, "tty, ansi, bbs or hex",
       [](const std::string& v, Options& o) -> std::optional<std::string> {
         // teletype is taken as another word for tty, though the expected text does not list it.
         if (v != "ansi" && v != "bbs" && v != "tty" && v != "teletype" && v != "hex") return v;
         o.run.hex_view = v == "hex";  // over the teletype, which Alt-B goes back to
         // hex has no branch of its own and falls to Teletype along with tty and teletype. Both
         // fields are written each time, so a later --emulation ansi also ends an earlier hex
         // view.
         o.run.emulation = v == "ansi" ? Emulation::Ansi : v == "bbs" ? Emulation::Bbs : Emulation::Teletype;
         return std::nullopt;
       }},
      {"--charset", nullptr, "cp437 or utf8",
       [](const std::string& v, Options& o) -> std::optional<std::string> {
         // Case does not matter here, unlike the other word choices in this table, and the hyphen
         // is optional: UTF-8, utf-8 and utf8 all select the same charset.
         std::string u = upper(v);
         if (u == "CP437")
           o.run.charset = Charset::Cp437;
         else if (u == "UTF8" || u == "UTF-8")
           o.run.charset = Charset::Utf8;
         else
           return v;
         return std::nullopt;
       }},
      {"--scrollback", nullptr, "a number of lines from 0 to 1000000",
       [](const std::string& v, Options& o) -> std::optional<std::string> {
         // Seven digits are enough for 1000000 and too few to overflow stoul; 1000001 to 9999999
         // pass this test and are refused by the comparison below.
         if (v.size() > 7 || v.find_first_not_of("0123456789") != std::string::npos) return v;
         const unsigned long n = std::stoul(v);
         if (n > 1000000) return v;
         o.run.scrollback = n;
         return std::nullopt;
       }},
      {"--lpt1", nullptr, "a file or |command", printer("LPT1:")},
      {"--lpt2", nullptr, "a file or |command", printer("LPT2:")},
      {"--lpt3", nullptr, "a file or |command", printer("LPT3:")},
      {"--drive", nullptr, "a letter, a colon and a directory, like B:/home/me/files",
       [](const std::string& v, Options& o) -> std::optional<std::string> {
         // At least three characters, so "B:" without a directory is refused, and the size test
         // must come before v[0] and v[1] are read.
         if (v.size() < 3 || !std::isalpha(static_cast<unsigned char>(v[0])) || v[1] != ':') return v;
         // The letter is folded to upper case so that b:/tmp and B:/tmp name the same entry; given
         // twice, the later directory stands. run_app lays these entries over its default drives.
         o.drives[static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])))] = v.substr(2);
         return std::nullopt;
       }},
      {"--phonebook", nullptr, "a file name", text(&Options::phonebook)},
      {"--keys", nullptr, "pc or host",
       [](const std::string& v, Options& o) -> std::optional<std::string> {
         if (v != "pc" && v != "host") return v;
         o.run.keys = v == "host" ? KeyMap::Host : KeyMap::Pc;
         return std::nullopt;
       }},
      {"--backspace", nullptr, "bs or del",
       [](const std::string& v, Options& o) -> std::optional<std::string> {
         if (v != "bs" && v != "del") return v;
         // This is the same field that OBSDEL in --map turns on, so outside the console and
         // host-key defaults the order counts: "--map OBSDEL --backspace bs" ends with it off, the
         // reverse with it on.
         o.run.maps.obsdel = v == "del";
         return std::nullopt;
       }},
      {"--init", nullptr, "on or off",
       [](const std::string& v, Options& o) -> std::optional<std::string> {
         // Parsed into a local because the stored field has the opposite sense: --init off sets
         // quiet_open. A bad value returns before the field is touched.
         bool on = true;
         if (auto bad = on_off(v, on)) return bad;
         o.run.quiet_open = !on;
         return std::nullopt;
       }},
      {"--esc", nullptr, "type or cancel",
       [](const std::string& v, Options& o) -> std::optional<std::string> {
         if (v != "type" && v != "cancel") return v;
         o.run.esc_cancels = v == "cancel";
         return std::nullopt;
       }},
      {"--profile", nullptr, "a profile's name", text(&Options::profile)},
      // Serial-console extras, each acting only when given.
      {"--output-delay", nullptr, "a number of milliseconds from 0 to 10000",
       [](const std::string& v, Options& o) { return parse_ms(v, 10000, o.run.output_delay_ms); }},
      {"--output-line-delay", nullptr, "a number of milliseconds from 0 to 10000",
       [](const std::string& v, Options& o) { return parse_ms(v, 10000, o.run.output_line_delay_ms); }},
      {"--rs485-delay-before", nullptr, "a number of milliseconds from 0 to 100",
       [](const std::string& v, Options& o) { return parse_ms(v, 100, o.rs485_delay_before_ms); }},
      {"--rs485-delay-after", nullptr, "a number of milliseconds from 0 to 100",
       [](const std::string& v, Options& o) { return parse_ms(v, 100, o.rs485_delay_after_ms); }},
  };
  return table;
}

// A row for an option without a value. It matches only as a whole word, so "--pace=1" is an
// unknown option, and it is not entered in the given list, so console_defaults cannot ask whether
// a flag was typed.
struct Flag {
  const char* name;
  const char* short_name;
  std::function<void(Options&)> set;
};

// Each setter stores a constant, so repeating a flag changes nothing, and no row here undoes
// another.
const std::vector<Flag>& flags() {
  static const std::vector<Flag> table = {
      {"--help", "-h", [](Options& o) { o.show_help = true; }},
      {"--version", "-V", [](Options& o) { o.show_version = true; }},
      {"--list", "-l", [](Options& o) { o.list_ports = true; }},
      {"--pace", nullptr, [](Options& o) { o.pace_modem = true; }},
      {"--no-reconnect", nullptr, [](Options& o) { o.run.reconnect = false; }},
      {"--log-timestamps", nullptr, [](Options& o) { o.log_timestamps = true; }},
      {"--timestamps", nullptr, [](Options& o) { o.run.screen_timestamps = true; }},
      {"--keep-dtr", nullptr, [](Options& o) { o.keep_dtr = true; }},
      {"--no-zmodem-autostart", nullptr, [](Options& o) { o.run.zmodem_autostart = false; }},
      {"--zmodem-escape-all", nullptr, [](Options& o) { o.run.zmodem_escape_all = true; }},
      {"--list-profiles", nullptr, [](Options& o) { o.list_profiles = true; }},
      // Serial-console extras, each acting only when given.
      {"--rs485", nullptr, [](Options& o) { o.rs485 = true; }},
      {"--auto", nullptr, [](Options& o) { o.run.auto_device = true; }},
  };
  return table;
}

// A console on a device: what a board, a router or a Linux host on a serial line expects
// of a terminal today. An option the user gave keeps its value.
void console_defaults(const std::vector<std::string>& given, Options& o) {
  // Looks for the long name. The parser records "--baud" for -b and -b115200 as well, so the short
  // forms also protect the user's value.
  auto unless = [&](const char* name) { return std::find(given.begin(), given.end(), name) == given.end(); };
  RunOptions& r = o.run;
  r.console = true;
  // Only the speed is set here. The frame is completed later in parse_options, so "DEVICE --frame
  // 7E1" keeps 7E1 at 115200 while a bare DEVICE gets 8N1.
  if (unless("--baud")) r.baud = "115200";
  if (unless("--flow")) {
    // These two must change together, as they do in the --flow setter: run_app reads flow for the
    // hardware handshake, while the program's own options carry no_xon_xoff.
    o.flow = FlowControl::None;
    r.no_xon_xoff = true;
  }
  if (unless("--init")) r.quiet_open = true;
  if (unless("--emulation")) r.emulation = Emulation::Ansi;
  if (unless("--charset")) r.charset = Charset::Utf8;
  if (unless("--backspace")) r.maps.obsdel = true;
  if (unless("--keys")) r.keys = KeyMap::Host;
  if (unless("--esc")) r.esc_cancels = true;
}

// An ssh:// line: a destination ssh can only take as one, and no modem init string typed
// into the session (at its password prompt, say) unless asked for.
std::optional<std::string> check_ssh_lines(const std::vector<std::string>& given, Options& o) {
  // Walks pointers to the two fields so that COM1 can be told apart by address below, even when
  // both hold the same text.
  for (const std::string* dev : {&o.com1, &o.com2}) {
    // A malformed ssh address has to stop here: run_app tries the other kinds of line when the ssh
    // parse fails, and would end by treating the text as a device path.
    if (!is_ssh_url(*dev)) continue;
    if (!parse_ssh_url(*dev))
      return "not an ssh line: " + quoted(*dev) + " (expected ssh://[USER@]HOST[:PORT])";
    // Applies to --com1 and the environment's COM1 too, not just to a plain DEVICE. Any explicit
    // --init, on or off, is left as the user set it.
    if (dev == &o.com1 && std::find(given.begin(), given.end(), "--init") == given.end()) o.run.quiet_open = true;
  }
  return std::nullopt;
}

}  // namespace

// Returns nothing on success, otherwise a message without program name or newline, which
// usage_error can wrap. The profile name is merely stored; no profile is read here.
std::optional<std::string> parse_options(const std::vector<std::string>& args,
                                         const std::map<std::string, std::string>& env, Options& o) {
  auto from_env = [&](const char* name, std::string& field) {
    auto it = env.find(name);
    // A variable that is set but empty counts as unset and does not wipe out the value already in
    // the field.
    if (it != env.end() && !it->second.empty()) field = it->second;
  };
  from_env("VOXLINE_COM1", o.com1);
  from_env("VOXLINE_COM2", o.com2);
  from_env("VOXLINE_PHONEBOOK", o.phonebook);
  from_env("VOXLINE_DEV_DIR", o.dev_dir);  // a stand-in for /dev, for the tests
  // Taken after the environment and before the arguments, so the --auto check below objects to a
  // COM1 changed on the command line but not to one from VOXLINE_COM1.
  const std::string com1_before = o.com1;
  // Goes through a local because naming o.printers["LPT1:"] directly would create an empty entry
  // even when the variable is not set.
  std::string lpt1;
  from_env("VOXLINE_LPT1", lpt1);
  if (!lpt1.empty()) o.printers["LPT1:"] = lpt1;

  bool device_given = false;
  std::vector<std::string> given;  // the options named, for the console's defaults
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool done = false;
    for (const Flag& f : flags()) {
      if (a == f.name || (f.short_name && a == f.short_name)) {
        f.set(o);
        done = true;
        break;
      }
    }
    if (done) continue;
    for (const ValueOption& opt : value_options()) {
      const std::string name = opt.name;
      std::string typed = name;  // the option as the message names it
      std::string value;
      // The "=" is part of the match, otherwise --log would also claim --log-timestamps. The value
      // is the whole rest, so it may contain further "=" signs.
      if (a.rfind(name + "=", 0) == 0) {
        value = a.substr(name.size() + 1);
      } else if (a == name || (opt.short_name && a == opt.short_name)) {
        typed = a;
        if (i + 1 >= args.size()) return typed + ": missing value (expected " + opt.expected + ")";
        // The next argument is taken as it stands, even with a leading dash, and the increment
        // keeps the outer loop from reading it again as an option.
        value = args[++i];
      } else if (opt.short_name && a.size() > 2 && a.rfind(opt.short_name, 0) == 0) {
        typed = opt.short_name;
        value = a.substr(2);  // -b115200, as getopt takes it
      } else {
        continue;
      }
      // Upholds the setters' promise of a non-empty value, for "--log=" as well as for an empty
      // separate argument.
      if (value.empty()) return typed + ": missing value (expected " + opt.expected + ")";
      if (auto bad = opt.set(value, o)) return typed + ": bad value " + quoted(*bad) + " (expected " + opt.expected + ")";
      // Recorded under the long name and only after the setter accepted the value.
      given.push_back(name);
      done = true;
      break;
    }
    if (done) continue;
    // An empty argument and a lone or leading dash fall through to the unknown-option message.
    if (!a.empty() && a[0] != '-') {
      if (device_given) return "unexpected argument " + quoted(a) + " (COM1 is already " + quoted(o.com1) + ")";
      // A plain argument is a console on that device, as other serial programs take it.
      o.com1 = a;
      device_given = true;
      continue;
    }
    return "unknown option " + quoted(a);
  }
  // Waits for the end of the loop so that position does not matter: "DEVICE -b 9600" and "-b 9600
  // DEVICE" both keep 9600.
  if (device_given) console_defaults(given, o);
  if (auto bad = check_ssh_lines(given, o)) return bad;
  // The keys of a modern terminal include its Backspace, DEL.
  if (o.run.keys == KeyMap::Host && std::find(given.begin(), given.end(), "--backspace") == given.end())
    o.run.maps.obsdel = true;
  // A speed alone means 8N1, as every serial console assumes.
  if (o.run.baud && !o.run.data_bits) {
    // data_bits stands for the whole frame in the test above, since parse_frame sets all three; a
    // frame the user gave is therefore never mixed with these values.
    o.run.data_bits = "8";
    o.run.parity = "N";
    o.run.stop_bits = "1";
  }
  // A socket named badly would otherwise be taken for a file of that name.
  for (const std::string* dev : {&o.com1, &o.com2}) {
    std::string problem;
    // Three outcomes are told apart: a parsed target, text of another kind, which leaves problem
    // empty and passes on, and a malformed target, whose problem is reported.
    if (!parse_socket_target(*dev, &problem) && !problem.empty()) return quoted(*dev) + ": " + problem;
    if (!parse_rfc2217_target(*dev, &problem) && !problem.empty()) return quoted(*dev) + ": " + problem;
  }
  // Stamps for no log would be dropped without a word.
  if (o.log_timestamps && o.log_file.empty()) return std::string("--log-timestamps: needs --log FILE");
  // Compares values rather than asking whether --com1 was typed, so naming the device COM1 already
  // had is accepted.
  if (o.run.auto_device && o.com1 != com1_before) return "--auto: COM1 is the next device that appears, not " + quoted(o.com1);
  if (o.run.auto_device && !o.run.reconnect) return std::string("--auto: waits for the next device itself; not with --no-reconnect");
  // Delays for a port left in its own mode would be dropped without a word too.
  if (!o.rs485 && o.rs485_delay_before_ms >= 0) return std::string("--rs485-delay-before: needs --rs485");
  // parse_ms stores nothing below 0, so a negative field means the delay was not given. An
  // explicit 0 counts as given and needs --rs485 too; run_app turns the negative value into 0.
  if (!o.rs485 && o.rs485_delay_after_ms >= 0) return std::string("--rs485-delay-after: needs --rs485");
  return std::nullopt;
}

// Long names only, flags first and then value options, each group in table order. The short forms
// are left out.
std::vector<std::string> option_names() {
  std::vector<std::string> names;
  for (const Flag& f : flags()) names.push_back(f.name);
  for (const ValueOption& v : value_options()) names.push_back(v.name);
  return names;
}

// Must be kept in step with the parser's matching rules. It reports instead of refusing: "--log="
// becomes a Value with empty text, and values are not checked against their setters.
std::vector<Argument> read_arguments(const std::vector<std::string>& args) {
  // The same reading as parse_options's loop, without acting on anything.
  std::vector<Argument> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Starts as Unknown with the raw text and is replaced on a match. The index is fixed here,
    // before a separate value advances i, so for "-b 9600" at positions 2 and 3 the entry says 2.
    Argument arg{Argument::Unknown, a, {}, i};
    for (const Flag& f : flags())
      if (a == f.name || (f.short_name && a == f.short_name)) arg = {Argument::Flag, f.name, {}, i};
    for (const ValueOption& opt : value_options()) {
      // Ends the search after a match, including one among the flags, and so stops a later row
      // from replacing the result or consuming another argument.
      if (arg.kind != Argument::Unknown) break;
      const std::string name = opt.name;
      if (a.rfind(name + "=", 0) == 0)
        arg = {Argument::Value, name, a.substr(name.size() + 1), i};
      else if (a == name || (opt.short_name && a == opt.short_name))
        arg = i + 1 < args.size() ? Argument{Argument::Value, name, args[++i], arg.index}
                                  : Argument{Argument::MissingValue, name, {}, i};
      else if (opt.short_name && a.size() > 2 && a.rfind(opt.short_name, 0) == 0)
        arg = {Argument::Value, name, a.substr(2), i};
    }
    if (arg.kind == Argument::Unknown && !a.empty() && a[0] != '-') arg = {Argument::Plain, {}, a, i};
    out.push_back(arg);
  }
  return out;
}

// Gives callers outside this file the same escaping the parser's messages use.
std::string quoted_value(std::string_view v) { return quoted(v); }

// Adds the program name, the hint and the final newline, so the message passed in should have none
// of them.
std::string usage_error(const std::string& message) {
  return "voxline: " + message + "\nTry 'voxline --help'.\n";
}

}  // namespace vox
