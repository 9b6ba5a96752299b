#include "core/recovery.h"

#include "core/console_io.h"
#include "core/constants.h"
#include "core/open_files.h"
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

Resume recover(Program& p, int code, SiteNumber site, const std::string& detail) {
  ProgramState& s = p.st;
  p.last_failure_detail = detail;
  // The free-space display's drive probe.
  if (site == FREE_SPACE_PROBE) {
    if (code == ERR_DISK_NOT_READY) {
      print_line(p, "DISK NOT READY!");
      return Resume::FreeSpaceAbandon;
    }
    return Resume::FreeSpaceContinue;
  }
  // A first run has no defaults file.
  if (site == OPEN_DEFAULTS_FILE) return Resume::StartupAtTitle;
  // A defaults file that cannot be read is built again.
  if (site == READ_DEFAULTS_FILE) return Resume::StartupRebuildDefaults;
  // A printer that takes no width: the settings go on being applied.
  if (site == SET_PRINTER_WIDTH) return Resume::AfterPrinterWidth;
  // The line refuses the parameters at start-up: the built-in ones are tried.
  if (site == OPEN_LINE_AT_START && code != ERR_DEVICE_UNAVAILABLE) return Resume::StartupRebuildDefaults;
  // The printer: printout goes off and the terminal goes on.
  if (code == ERR_OUT_OF_PAPER) {
    beep(p);
    alert(p, "CHECK PRINTER");
    s.terminal.printout_on = false;
    return site == PRINTOUT_SWITCH ? Resume::TerminalLoopTop : Resume::AbandonPrinterOutput;
  }
  // The line refuses the defaults the editor applied: the editor shows them again.
  if (site == REOPEN_LINE_DEFAULTS) {
    beep(p);
    locate(p, 22, 1);
    print(p, BLANK_ROW);
    locate(p, 22, 31);
    print(p, "*** Invalid communications parameters. Try again.");
    s.setup.reopen_after_apply = false;
    return Resume::DefaultsEditorDisplay;
  }
  // A dial entry the line refuses, or its strip pairs: back to the revise menu.
  if ((site == OPEN_LINE_FOR_ENTRY && code == ERR_BAD_FILE_NAME) || site == ENTRY_STRIP_SETUP) {
    beep(p);
    locate(p, 20, 1);
    print_line(p, std::string(site == ENTRY_STRIP_SETUP ? "*** Invalid stripping for entry #"
                                                        : "*** Invalid parameters for entry #") +
                      s.terminal.input_line);
    return Resume::DirectoryReviseMenu;
  }
  // A device that does not answer.
  if (code == ERR_DEVICE_TIMEOUT) {
    alert(p, "TIMEOUT");
    if (s.terminal.printout_on) {
      printout_off_and_close(p);
      return site == TERMINAL_LOOP_PRINTER ? Resume::AbandonPrinterOutput : Resume::TerminalLoopTop;
    }
    alert(p, "CHECK MODEM");
    return Resume::TerminalLoopTop;
  }
  // A line error: a transfer repairs it itself, the redial reads the reply again.
  if (code == ERR_DEVICE_IO) {
    // A device that went away is the terminal's to wait for, with its own message.
    const bool lost = p.run.reconnect && p.dev.line.backend() && p.dev.line.backend()->vanished();
    if (lost && s.transfer.receive_mode != ReceiveMode::Xmodem && s.transfer.transmit_mode != TransmitMode::Xmodem &&
        site != REDIAL_READ_REPLY)
      return Resume::TerminalLoopTop;
    alert(p, "");
    if (s.transfer.receive_mode == ReceiveMode::Xmodem) return Resume::XmodemReceiveWait;
    if (s.transfer.transmit_mode == TransmitMode::Xmodem) return Resume::XmodemTransmitReply;
    if (site == REDIAL_READ_REPLY) return Resume::RedialReplyCheck;
    return Resume::TerminalLoopTop;
  }
  // Received text overran the buffer: the remote is held.
  if (code == ERR_COMM_OVERFLOW) {
    if (!p.run.no_xon_xoff) {
      try {
        p.dev.line.write(std::string(1, XOFF));
      } catch (const DeviceError&) {
        // The line that overflowed may be gone too; the alert still tells the user.
      }
      s.terminal.xoff_sent = true;
    }
    alert(p, "OVERFLOW");
    if (s.terminal.printout_on) printout_off_and_close(p);
    return Resume::TerminalLoopTop;
  }
  // A listing that matched nothing.
  if (site == LIST_FILES) {
    beep(p);
    print_line(p, "*** File(s) not found. Try again.");
    return Resume::FileListReturn;
  }
  // A full disk ends what was writing to it.
  if (code == ERR_DISK_FULL) {
    beep(p);
    if (s.transfer.receive_mode == ReceiveMode::Xmodem) {
      print_line(p, "*** DISK IS FULL");
      return Resume::XmodemReceiveCancel;
    }
    print_line(p);
    print_line(p, "===DISK IS FULL===");
    return s.transfer.receive_active ? Resume::EndTextReceive : Resume::EndScreendump;
  }
  // A screendump file that cannot be opened.
  if (site == OPEN_SCREENDUMP) {
    locate(p, 1, 40);
    hi_colors(p);
    print(p, "***CAN'T OPEN " + p.settings.value(setting::SCREENDUMP_FILE) + "***");
    set_colors(p, s.applied.fg_color, s.applied.bg_color);
    restore_cursor(p);
    return Resume::EndScreendump;
  }
  // A file the prompt cannot open: the prompt asks again.
  if (site == OPEN_REQUEST_FILE) {
    if (code == ERR_TOO_MANY_FILES) print_line(p, "*** Either too many files, or");
    failure_reason(p, code);
    beep(p);
    print_line(p, "*** " + s.terminal.status_text + " Try again.");
    return Resume::FileSpecPrompt;
  }
  // A disk that cannot be used: the user corrects it and start-up resumes.
  if (code == ERR_TOO_MANY_FILES || code == ERR_WRITE_PROTECTED || code == ERR_DISK_NOT_READY) {
    beep(p);
    print_line(p, "*** Can't read/write file in the default drive.");
    // Which file and why: without them a user cannot tell what to correct.
    // Blanked to the middle of the row: at start-up it is written over the title's left half.
    if (!detail.empty()) {
      std::string why = "*** " + detail.substr(0, 75);
      if (why.size() < 38) why.resize(38, ' ');
      print_line(p, why);
    }
    print_line(p, "Correct and hit any key to resume..");
    // Alt-X leaves: a drive that cannot be corrected from here would otherwise hold the
    // user at this prompt for good.
    if (wait_key(p) == std::string(1, '\0') + static_cast<char>(keycode::ALT_X)) {
      leaving_sequence(p);
      throw ProgramExit{1, "can't read/write file in the default drive" +
                               (detail.empty() ? std::string() : ": " + detail)};
    }
    if (site < LOAD_KEY_FILE && site >= STARTUP_BEGIN) return Resume::StartupFromDefaults;
    clear_screen(p);
    return Resume::StartupFromKeyFile;
  }
  // No serial port: the program cannot work.
  if (code == ERR_DEVICE_UNAVAILABLE) {
    beep(p);
    print_line(p);
    print_line(p, "*** This program requires that you have a serial port.");
    // Say which device failed and why: a port held by another program looks the same.
    if (!detail.empty()) print_line(p, "*** " + detail.substr(0, 75));
    leaving_sequence(p);
    throw ProgramExit{1, detail};
  }
  // The viewer read past the end of its file.
  if (site == VIEW_READ_LINE && code == ERR_INPUT_PAST_END) return Resume::ViewNextLine;
  // A key file to load or save that is not there: the command asks again.
  if ((site == OPEN_ALT_LOAD_FILE || site == CREATE_ALT_SAVE_FILE) && code == ERR_FILE_NOT_FOUND) {
    beep(p);
    print_line(p, "===File NOT FOUND===");
    return site == OPEN_ALT_LOAD_FILE ? Resume::AltLoadRestart : Resume::AltSaveRestart;
  }
  // Anything else ends the program with the code and the site.
  beep(p);
  s.terminal.status_text = " Sorry, NON-RECOVERABLE ERROR " + lead_blank(code) + " at line" + lead_blank(site);
  show_status(p);
  close_all_files(p);
  throw ProgramExit{2, "non-recoverable error " + std::to_string(code) + " at line " +
                           std::to_string(site) + (detail.empty() ? "" : ": " + detail)};
}

}  // namespace vox
