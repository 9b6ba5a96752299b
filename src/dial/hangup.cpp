// Alt-H: bring the modem to command mode with a guarded "+++", hang it up with ATH0, and
// whatever it answered, drop the control lines by reopening the line.
#include "core/console_io.h"
#include "core/constants.h"
#include "core/failure.h"
#include "core/program.h"
#include "dial/dial_commands.h"
#include "dial/modem_dialogue.h"

namespace vox {

namespace {

constexpr int HANG_UP_TRIES = 4;

enum class Phase1 { Escaped, CarrierGone, GaveUp };

void failure_report(Program& p) {
  hi_colors(p);
  print_line(p, "I HAVEN'T RECEIVED HANGUP VERIFICATION AFTER 4 TRIES");
  normal_colors(p);
  print_line(p, "Check Modem CD lite.  If lit, try ALT-H again.");
}

Phase1 escape_to_command_mode(Program& p) {
  for (int failures = 0;;) {
    // What the remote sent before Alt-H is no answer to the escape.
    read_waiting(p);
    // The quiet guard time before the escape; the speaker sounds meanwhile.
    sound(p, 900, 20);
    p.dev.line.write(MODEM_ESCAPE);
    pause_ticks(p, 30);  // the guard time after it
    const std::string reply = read_waiting(p);
    if (reply_has(reply, MODEM_OK)) return Phase1::Escaped;
    ++failures;
    if (reply_has(reply, MODEM_NO_CARRIER)) return Phase1::CarrierGone;
    if (failures >= HANG_UP_TRIES) {
      failure_report(p);
      return Phase1::GaveUp;
    }
    print_line(p, "1rst PHASE FAILURE . . .  I'M RETRYING . . .");
  }
}

void hang_up_modem(Program& p) {
  // The reply starts empty: the OK that answered the escape says nothing about ATH0.
  std::string reply;
  for (int failures = 0;;) {
    p.dev.line.write_line(MODEM_HANG_UP);
    sound(p, 700, 30);
    if (p.dev.line.bytes_waiting() > 0) reply = read_waiting(p);
    if (reply_has(reply, MODEM_OK) || reply_has(reply, MODEM_NO_CARRIER)) return;
    print_line(p, "2nd PHASE FAILURE  . . .");
    if (++failures >= HANG_UP_TRIES) {
      failure_report(p);
      return;
    }
  }
}

}  // namespace

void hang_up_command(Program& p) {
  at_site(HANG_UP, [&] {
    if (escape_to_command_mode(p) == Phase1::Escaped) hang_up_modem(p);
    // Every way ends here: a modem that follows data-terminal-ready is on hook afterwards
    // even when none of its replies was understood.
    reopen_line(p, p.st.applied.comm_open_spec);
  });
  // Two short chirps; the last one is not waited for.
  p.dev.speaker.tone(500, 1);
  p.dev.speaker.tone(SILENT_TONE_HZ, 1);
  p.dev.speaker.tone(500, 1);
  print_line(p);
  print_line(p, PROCEED_NOTICE);
}

}  // namespace vox
