// Alt-Q: dial the last number again and again until the remote answers or the user stops.
// Each pass sends the dial line and then counts turns of about a second, watching the
// modem's replies; a failure, the R key or the end of the disconnect delay starts the next
// pass. Time is counted in turns, not read from the clock.
#include <algorithm>
#include <optional>

#include "core/console_io.h"
#include "core/constants.h"
#include "core/failure.h"
#include "core/line_editor.h"
#include "core/recovery.h"
#include "core/row25.h"
#include "core/settings.h"
#include "dial/dial_commands.h"
#include "dial/dialing_directory.h"
#include "dial/modem_dialogue.h"

namespace vox {

namespace {

constexpr double TURN_PAUSE_TICKS = 18.5;
constexpr double RECYCLE_PAUSE_TICKS = 30;
constexpr double FAILED_PAUSE_TICKS = 26;
constexpr double TICKS_PER_COMMA = 38;  // a comma in a dial string is a two-second pause
constexpr int MINIMUM_TYPED_DELAY = 10;
constexpr int WORK_AREA_WIDTH = 40;

const char* const REDIAL_STATUS = "  Redialing...  *** HIT R TO RECYCLE. HIT SPACE BAR TO TERMINATE ***";
const char* const CONNECTED_STATUS = " REMOTE COMPUTER ON LINE *** HIT ANY KEY TO PROCEED ***";
const char* const DELAY_PROMPT = "GIVE NEW DELAY IN SECONDS (10 sec. minimum  cr=default)";

enum class PassEnd { NewPass, Recycle, Connected, Terminated };

class Redial {
 public:
  explicit Redial(Program& p) : p_(p), s_(p.st) {}
  void run();

 private:
  void start_pass();
  PassEnd turns();
  void show_dial_info();
  void give_back_after_connect();
  void ask_delay();
  void recycle();
  void failed_attempt();
  void connected();
  void terminate();
  void clear_work_area();
  // The "Redial delay" setting. Below one turn every pass would end before the keyboard is
  // looked at, and nothing could stop the loop.
  int setting_delay() const { return std::max(s_.applied.redial_delay, 1); }

  Program& p_;
  ProgramState& s_;
  int pass_delay_ = 0;
  int try_ = 0;
  int elapsed_ = 0;
  std::string started_at_;
  double dial_wait_ticks_ = 0;
  std::string reply_;
  bool info_shown_ = false;
};

// The pause after the dial line: long enough for the echo at the line's speed, and for the
// modem's pause at each comma.
double dial_wait_ticks(Program& p) {
  const ProgramState& s = p.st;
  long baud = numeric_value(s.applied.baud_rate);
  // A speed without a value cannot be divided by; the line's own speed is the one in force.
  if (baud <= 0) baud = p.dev.line.is_open() ? p.dev.line.spec().speed : 300;
  const auto commas = std::count(s.dial.last_dial_number.begin(), s.dial.last_dial_number.end(), ',');
  return 12000.0 / static_cast<double>(baud) + TICKS_PER_COMMA * static_cast<double>(commas);
}

void Redial::run() {
  pass_delay_ = setting_delay();
  dial_wait_ticks_ = dial_wait_ticks(p_);
  try_ = 0;
  clear_screen(p_);
  started_at_ = p_.dev.clock.time_of_day();
  locate(p_, 20, 4);
  show_cursor(p_, false);
  print(p_, "To change disconnect delay time press ");
  hi_colors(p_);
  print(p_, "]");
  normal_colors(p_);
  print(p_, " after '**  DIALING:' appears above.");
  locate(p_, 1, 1);
  for (;;) {
    start_pass();
    switch (turns()) {
      case PassEnd::NewPass:
        break;
      case PassEnd::Recycle:
        recycle();
        break;
      case PassEnd::Connected:
        connected();
        return;
      case PassEnd::Terminated:
        terminate();
        return;
    }
  }
}

void Redial::start_pass() {
  s_.terminal.status_text = REDIAL_STATUS;
  show_status(p_);
  locate(p_, 2, 54);
  print(p_, "Redial Started at: ");
  hi_colors(p_);
  print(p_, started_at_);
  normal_colors(p_);
  locate(p_, 1, 1);
  reply_.clear();
  print(p_, "  ===REDIALING ");
  print_field(p_, s_.dial.last_dial_name);
  locate(p_, 1, 45);
  print(p_, "Time at Start of This Pass: ");
  hi_colors(p_);
  print_line(p_, p_.dev.clock.time_of_day());
  normal_colors(p_);
  locate(p_, 2, 1);
  send_dial(p_);
  save_cursor(p_);
  sound(p_, 7000, dial_wait_ticks_);
  elapsed_ = 0;
  ++try_;
  info_shown_ = false;
}

PassEnd Redial::turns() {
  for (;;) {
    if (elapsed_ >= pass_delay_) {
      restore_cursor(p_);
      hi_colors(p_);
      print(p_, "  ** DELAY PERIOD EXPIRED **");
      normal_colors(p_);
      return PassEnd::Recycle;
    }
    locate(p_, 22, 4);
    print(p_, "THIS IS TRY #: " + number_text(try_) + "  ELAPSED TIME THIS PASS " + number_text(elapsed_));
    const std::string key = p_.dev.keys.poll_key();
    if (key == "R" || key == "r") return PassEnd::Recycle;
    if (key == " ") return PassEnd::Terminated;
    if (key == "]") ask_delay();
    // The characters of a read that failed are lost; the reply so far is still examined.
    const Resume r = guarded(p_, [&] { at_site(REDIAL_READ_REPLY, [&] { reply_ += read_waiting(p_); }); });
    if (r != Resume::None && r != Resume::RedialReplyCheck) pass_on(r);
    if (!info_shown_ && reply_has(reply_, dial_line(s_))) show_dial_info();
    ++elapsed_;
    // The connect prompt first: a reply holding it and NO CARRIER is a connection.
    if (reply_has(reply_, s_.applied.connect_prompt)) {
      give_back_after_connect();
      return PassEnd::Connected;
    }
    if (reply_has(reply_, MODEM_BUSY) || reply_has(reply_, MODEM_NO_CARRIER)) {
      failed_attempt();
      return PassEnd::NewPass;
    }
    pause_ticks(p_, TURN_PAUSE_TICKS);
  }
}

// Through the built-in modem a remote greets the moment the call is up, in the same read as
// the modem's CONNECT line: what follows that line goes back to the receive buffer, so the
// terminal shows it instead of the redial swallowing it.
void Redial::give_back_after_connect() {
  std::size_t at = reply_.find(s_.applied.connect_prompt);
  std::size_t end = reply_.find_first_of("\r\n", at + s_.applied.connect_prompt.size());
  if (end == std::string::npos) return;
  end = reply_.find_first_not_of("\r\n", end);
  if (end == std::string::npos) return;
  p_.dev.line.unread(std::string_view(reply_).substr(end));
  reply_.erase(end);
}

void Redial::show_dial_info() {
  restore_cursor(p_);
  print_line(p_, "  ** DIALING: " + dial_line(s_));
  const std::string& spec = s_.applied.comm_open_spec;
  print_line(p_, "  ** COM PARAMS: " + (spec.size() > 5 ? spec.substr(5, 10) : std::string()));
  print_line(p_, "  ** DISCONNECT DELAY PERIOD IS: " + number_text(pass_delay_));
  info_shown_ = true;
  save_cursor(p_);
}

// The answer to the delay prompt: blanks around it are ignored, nothing at all is 0, and
// anything but an optional sign and up to five digits is not a whole number.
std::optional<long> whole_number(std::string t) {
  t.erase(0, t.find_first_not_of(' '));
  t.erase(t.find_last_not_of(' ') + 1);
  if (t.empty()) return 0;
  const std::size_t first_digit = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  const std::size_t digits = t.size() - first_digit;
  if (digits == 0 || digits > 5 || t.find_first_not_of("0123456789", first_digit) != std::string::npos)
    return std::nullopt;
  return numeric_value(t);
}

// A whole number typed at row 13; anything else is refused and asked again. The loop
// waits meanwhile and received characters stay in the line's buffer.
void Redial::ask_delay() {
  const std::string blanks(78, ' ');
  std::optional<long> value;
  show_cursor(p_, true);
  for (;;) {
    locate(p_, 13, 1);
    print(p_, std::string(DELAY_PROMPT) + "? ");
    s_.terminal.input_max = 0;
    read_line(p_);
    if ((value = whole_number(s_.terminal.input_line))) break;
    locate(p_, 14, 1);
    print(p_, "?Redo from start");
    locate(p_, 13, 1);
    print(p_, blanks);
  }
  show_cursor(p_, false);
  if (*value == 0)
    pass_delay_ = setting_delay();
  else
    pass_delay_ = static_cast<int>(std::max<long>(*value, MINIMUM_TYPED_DELAY));
  for (int row = 13; row <= 14; ++row) {
    locate(p_, row, 1);
    print(p_, blanks);
  }
}

void Redial::clear_work_area() {
  for (int row = 2; row <= 5; ++row) {
    locate(p_, row, 1);
    print(p_, std::string(WORK_AREA_WIDTH, ' '));
  }
  locate(p_, 1, 1);
}

void Redial::recycle() {
  p_.dev.line.write_line(MODEM_ABORT_DIAL);
  pause_ticks(p_, RECYCLE_PAUSE_TICKS);
  clear_work_area();
  reopen_line(p_, s_.applied.comm_open_spec);
}

void Redial::failed_attempt() {
  restore_cursor(p_);
  hi_colors(p_);
  print_line(p_, "  *** LINE BUSY OR NO CARRIER ***");
  normal_colors(p_);
  pause_ticks(p_, FAILED_PAUSE_TICKS);
  clear_work_area();
}

void Redial::connected() {
  s_.dial.call_start_time = p_.dev.clock.time_of_day();
  s_.terminal.status_text = CONNECTED_STATUS;
  show_status(p_);
  locate(p_, 12, 15);
  set_colors(p_, 31, s_.applied.bg_color);
  print(p_, "  <<<  CONNECTED WITH ");
  print_field(p_, s_.dial.last_dial_name);
  print_line(p_, "  >>>");
  normal_colors(p_);
  show_cursor(p_, true);
  // The alarm until a key; that key is not sent. The line is not read meanwhile.
  while (p_.dev.keys.poll_key().empty()) {
    sound(p_, 600, 4);
    sound(p_, 900, 4);
  }
  clear_screen(p_);
  refresh_row25(p_);
}

void Redial::terminate() {
  p_.dev.line.write(MODEM_ABORT_DIAL);
  sound(p_, 700, 30);
  clear_screen(p_);
  beep(p_);
  print_line(p_, "===REDIAL TERMINATED...Back in Terminal Mode ===");
  print_line(p_, PROCEED_NOTICE);
  // The redial screen hid the cursor; terminal mode needs it.
  show_cursor(p_, true);
  refresh_row25(p_);
}

}  // namespace

void redial_command(Program& p) {
  if (p.st.dial.last_dial_number.empty()) {
    beep(p);
    print_line(p, "(nothing to redial)");
    print_line(p, PROCEED_NOTICE);
    return;
  }
  at_site(REDIAL_DIAL, [&] { Redial(p).run(); });
}

}  // namespace vox
