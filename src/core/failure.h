#pragma once
// Where failures happened, and how work resumes after one. Every failing device or file
// operation throws DeviceError; the statement's site is stamped on it by at_site, and one
// recovery routine (recovery.h) chooses the message, the reset and the Resume point. Each
// Resume point is owned by the command that can continue from it: the owner catches, the
// others pass it outward.
#include <utility>

#include "platform/base/errors.h"

namespace vox {

// Location numbers grow in program order. Only the named sites and the order relative to
// LOAD_KEY_FILE (the loading of the key file at start-up) are acted on.
enum Site : SiteNumber {
  STARTUP_BEGIN = 100,
  OPEN_DEFAULTS_FILE = 110,
  READ_DEFAULTS_FILE = 120,
  SET_PRINTER_WIDTH = 130,
  WRITE_DEFAULTS_FILE = 140,
  LOAD_KEY_FILE = 200,
  OPEN_LINE_AT_START = 300,
  STARTUP_ROW25 = 310,
  TERMINAL_LOOP_KEYS = 400,
  TERMINAL_LOOP_WRITE = 410,
  TERMINAL_LOOP_READ = 420,
  TERMINAL_LOOP_PRINTER = 430,
  TERMINAL_LOOP_CAPTURE = 440,
  PRINTOUT_SWITCH = 500,
  SEND_BREAK = 510,
  LINE_SIGNALS = 512,  // Alt-N: DTR and RTS
  SPLIT_SCREEN_SEND = 520,
  OPEN_DIALING_DIRECTORY = 600,
  PLACE_CALL = 605,
  OPEN_LINE_FOR_ENTRY = 610,
  ENTRY_STRIP_SETUP = 620,
  REDIAL_DIAL = 625,
  REDIAL_READ_REPLY = 630,
  HANG_UP = 640,
  DIALING_DIRECTORY_EDIT = 650,
  LIST_FILES = 700,
  OPEN_REQUEST_FILE = 710,
  TEXT_TRANSMIT = 720,
  TEXT_RECEIVE = 730,
  XMODEM_RECEIVE = 740,
  XMODEM_TRANSMIT = 750,
  FREE_SPACE_PROBE = 760,
  VIEW_READ_LINE = 770,
  DELETE_FILE = 780,
  OPEN_SCREENDUMP = 790,
  WRITE_SCREENDUMP = 795,
  FUNCTION_KEY_DIRECTORY = 800,
  OPEN_ALT_LOAD_FILE = 810,
  READ_ALT_LOAD_FILE = 815,
  CREATE_ALT_SAVE_FILE = 820,
  COMM_PARAMETERS = 900,
  REOPEN_LINE_DEFAULTS = 910,
  DEFAULTS_EDITOR = 920,
  CHANGE_WORKING_DIRECTORY = 930,
};

// Runs f; a DeviceError without a site leaving it gets this site.
template <class F>
decltype(auto) at_site(SiteNumber site, F&& f) {
  try {
    return std::forward<F>(f)();
  } catch (DeviceError& e) {
    if (e.site() == SITE_UNKNOWN) e.set_site(site);
    throw;
  }
}

enum class Resume {
  None,                  // no failure
  TerminalLoopTop,
  AbandonPrinterOutput,  // the printer flush returns as if it had printed
  AfterPrinterWidth,     // applying settings goes on after the printer width
  StartupAtTitle,        // defaults rebuilt silently; start-up continues at the title
  StartupRebuildDefaults,  // re-initialised; start-up continues at the title
  StartupFromDefaults,   // a disk that could not be used before the key file was loaded
  StartupFromKeyFile,
  DefaultsEditorDisplay,
  DirectoryReviseMenu,
  RedialReplyCheck,
  XmodemReceiveWait,
  XmodemReceiveCancel,
  XmodemTransmitReply,
  EndTextReceive,
  EndScreendump,
  FileSpecPrompt,
  FileListReturn,
  ViewNextLine,
  AltLoadRestart,
  AltSaveRestart,
  FreeSpaceAbandon,
  FreeSpaceContinue,
};

// Thrown to carry a chosen Resume point out to its owner.
struct ResumeSignal {
  Resume where;
};

}  // namespace vox
