#include "core/recovery.h"

#include "core/console_io.h"
#include "core/constants.h"
#include "core/open_files.h"
#include "core/recovery_table.h"
#include "core/row25.h"
#include "platform/base/pc_key_codes.h"

namespace vox {

void failure_reason(Program& p, int code) {
  switch (code) {
    case ERR_BAD_FILE_NUMBER:
    case ERR_BAD_FILE_NAME:
    case ERR_TOO_MANY_FILES:
      p.st.terminal.status_text = "Not a valid file name.";
      break;
    case ERR_FILE_NOT_FOUND:
      p.st.terminal.status_text = "File not found.";
      break;
    case ERR_WRITE_PROTECTED:
      p.st.terminal.status_text = "Disk is write protected.";
      break;
    case ERR_DISK_NOT_READY:
      p.st.terminal.status_text = "Check disk drive.";
      break;
    case ERR_MEDIA_ERROR:
      p.st.terminal.status_text = "Disk media error.";
      break;
    default:
      p.st.terminal.status_text.clear();
      break;
  }
}

static void alert(Program& p, const std::string& text) {
  p.st.terminal.status_text = text;
  show_alert(p);
}

// Closing may report the failure of a print command once more; the recovery has already
// said what there is to say about the printer.
static void close_printer_quietly(Program& p) {
  try {
    p.dev.printer.close();
  } catch (const DeviceError&) {
  }
}

static void printout_off_and_close(Program& p) {
  p.st.terminal.printout_on = false;
  alert(p, "PRINTOUT OFF");
  close_printer_quietly(p);
}

void close_all_files(Program& p) {
  close_printer_quietly(p);
  p.dev.line.close();
  try {
    close_program_files(p);
  } catch (const DeviceError&) {
    // Leaving anyway: nothing more can be done for a file that will not close.
  }
}

void leaving_sequence(Program& p) {
  print_line(p);
  print_line(p);
  print_line(p, "(returning to DOS)");
  p.dev.speaker.tone(SILENT_TONE_HZ, 1);
  p.dev.speaker.tone(SILENT_TONE_HZ, 1);
  p.dev.speaker.wait_idle();
  close_all_files(p);
}

namespace {

// Start-up's defaults and line.
Resume rebuild_silently(Program&, const Fault&) { return Resume::StartupAtTitle; }
Resume reinitialize(Program&, const Fault&) { return Resume::StartupRebuildDefaults; }
Resume after_printer_width(Program&, const Fault&) { return Resume::AfterPrinterWidth; }

// The printer: printout goes off and the terminal goes on.
Resume out_of_paper(Program& p, const Fault& f) {
  beep(p);
  alert(p, "CHECK PRINTER");
  p.st.terminal.printout_on = false;
  return f.site == PRINTOUT_SWITCH ? Resume::TerminalLoopTop : Resume::AbandonPrinterOutput;
}

// A device that does not answer.
Resume device_timeout(Program& p, const Fault& f) {
  alert(p, "TIMEOUT");
  if (p.st.terminal.printout_on) {
    printout_off_and_close(p);
    return f.site == TERMINAL_LOOP_PRINTER ? Resume::AbandonPrinterOutput : Resume::TerminalLoopTop;
  }
  alert(p, "CHECK MODEM");
  return Resume::TerminalLoopTop;
}

// A line error: a transfer repairs it itself, the redial reads the reply again.
Resume line_error(Program& p, const Fault& f) {
  const TransferState& t = p.st.transfer;
  // A device that went away is the terminal's to wait for, with its own message.
  const bool lost = p.run.reconnect && p.dev.line.backend() && p.dev.line.backend()->vanished();
  if (lost && t.receive_mode != ReceiveMode::Xmodem && t.transmit_mode != TransmitMode::Xmodem &&
      f.site != REDIAL_READ_REPLY)
    return Resume::TerminalLoopTop;
  alert(p, "");
  if (t.receive_mode == ReceiveMode::Xmodem) return Resume::XmodemReceiveWait;
  if (t.transmit_mode == TransmitMode::Xmodem) return Resume::XmodemTransmitReply;
  if (f.site == REDIAL_READ_REPLY) return Resume::RedialReplyCheck;
  return Resume::TerminalLoopTop;
}

// Received text overran the buffer: the remote is held.
Resume comm_overflow(Program& p, const Fault&) {
  if (!p.run.no_xon_xoff) {
    try {
      p.dev.line.write(std::string(1, XOFF));
    } catch (const DeviceError&) {
      // The line that overflowed may be gone too; the alert still tells the user.
    }
    p.st.terminal.xoff_sent = true;
  }
  alert(p, "OVERFLOW");
  if (p.st.terminal.printout_on) printout_off_and_close(p);
  return Resume::TerminalLoopTop;
}

// A disk that cannot be used: the user corrects it and start-up resumes.
Resume disk_unusable(Program& p, const Fault& f) {
  beep(p);
  print_line(p, "*** Can't read/write file in the default drive.");
  // Which file and why: without them a user cannot tell what to correct.
  // Blanked to the middle of the row: at start-up it is written over the title's left half.
  if (!f.detail.empty()) {
    std::string why = "*** " + f.detail.substr(0, 75);
    if (why.size() < 38) why.resize(38, ' ');
    print_line(p, why);
  }
  print_line(p, "Correct and hit any key to resume..");
  // Alt-X leaves: a drive that cannot be corrected from here would otherwise hold the
  // user at this prompt for good.
  if (wait_key(p) == std::string(1, '\0') + static_cast<char>(keycode::ALT_X)) {
    leaving_sequence(p);
    throw ProgramExit{1, "can't read/write file in the default drive" +
                             (f.detail.empty() ? std::string() : ": " + f.detail)};
  }
  if (f.site < LOAD_KEY_FILE && f.site >= STARTUP_BEGIN) return Resume::StartupFromDefaults;
  clear_screen(p);
  return Resume::StartupFromKeyFile;
}

// No serial port: the program cannot work.
[[noreturn]] Resume no_serial_port(Program& p, const Fault& f) {
  beep(p);
  print_line(p);
  print_line(p, "*** This program requires that you have a serial port.");
  // Say which device failed and why: a port held by another program looks the same.
  if (!f.detail.empty()) print_line(p, "*** " + f.detail.substr(0, 75));
  leaving_sequence(p);
  throw ProgramExit{1, f.detail};
}

// Anything else ends the program with the code and the site.
[[noreturn]] void non_recoverable(Program& p, const Fault& f) {
  beep(p);
  p.st.terminal.status_text = " Sorry, NON-RECOVERABLE ERROR " + lead_blank(f.code) + " at line" + lead_blank(f.site);
  show_status(p);
  close_all_files(p);
  throw ProgramExit{2, "non-recoverable error " + std::to_string(f.code) + " at line " + std::to_string(f.site) +
                           (f.detail.empty() ? "" : ": " + f.detail)};
}

constexpr RecoveryRow CORE_ROWS[] = {
    // A first run has no defaults file.
    {"defaults file missing", OPEN_DEFAULTS_FILE, every_code_but(), rebuild_silently},
    // A defaults file that cannot be read is built again.
    {"defaults file unreadable", READ_DEFAULTS_FILE, every_code_but(), reinitialize},
    // A printer that takes no width: the settings go on being applied.
    {"printer width", SET_PRINTER_WIDTH, every_code_but(), after_printer_width},
    // The line refuses the parameters at start-up: the built-in ones are tried. A port
    // that is not there is the missing serial port's.
    {"line at start", OPEN_LINE_AT_START, every_code_but({ERR_DEVICE_UNAVAILABLE}), reinitialize},
    {"out of paper", ANY_SITE, only({ERR_OUT_OF_PAPER}), out_of_paper},
    {"device timeout", ANY_SITE, only({ERR_DEVICE_TIMEOUT}), device_timeout},
    {"line error", ANY_SITE, only({ERR_DEVICE_IO}), line_error},
    {"overflow", ANY_SITE, only({ERR_COMM_OVERFLOW}), comm_overflow},
    {"disk unusable", ANY_SITE, only({ERR_TOO_MANY_FILES, ERR_WRITE_PROTECTED, ERR_DISK_NOT_READY}), disk_unusable},
    {"no serial port", ANY_SITE, only({ERR_DEVICE_UNAVAILABLE}), no_serial_port},
};

}  // namespace

std::span<const RecoveryRow> core_recovery_rows() { return CORE_ROWS; }

Resume recover(Program& p, int code, SiteNumber site, const std::string& detail) {
  p.last_failure_detail = detail;
  const Fault f{code, site, detail};
  // Without the session's table (a program not yet wired) core's own rows still act.
  const std::span<const RecoveryRow> rows = p.hooks.recovery_table ? p.hooks.recovery_table->rows : core_recovery_rows();
  if (const RecoveryRow* row = find_recovery_row(rows, site, code)) return row->act(p, f);
  non_recoverable(p, f);
}

}  // namespace vox
