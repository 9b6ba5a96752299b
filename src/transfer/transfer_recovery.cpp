// The recovery rows of the file commands: the file prompt and its listing, view, the
// screendump, the free-space probe, and a full disk, which ends what was writing to it.
#include "core/console_io.h"
#include "core/recovery.h"
#include "core/recovery_table.h"
#include "core/settings.h"
#include "transfer/transfer_commands.h"

namespace vox {

namespace {

// The free-space display's drive probe: its usual failure, a file not found, means the
// drive is ready.
Resume drive_not_ready(Program& p, const Fault&) {
  print_line(p, "DISK NOT READY!");
  return Resume::FreeSpaceAbandon;
}
Resume drive_ready(Program&, const Fault&) { return Resume::FreeSpaceContinue; }

// A listing that matched nothing.
Resume nothing_listed(Program& p, const Fault&) {
  beep(p);
  print_line(p, "*** File(s) not found. Try again.");
  return Resume::FileListReturn;
}

Resume disk_full(Program& p, const Fault&) {
  const TransferState& t = p.st.transfer;
  beep(p);
  if (t.receive_mode == ReceiveMode::Xmodem) {
    print_line(p, "*** DISK IS FULL");
    return Resume::XmodemReceiveCancel;
  }
  print_line(p);
  print_line(p, "===DISK IS FULL===");
  return t.receive_active ? Resume::EndTextReceive : Resume::EndScreendump;
}

Resume screendump_unopened(Program& p, const Fault&) {
  locate(p, 1, 40);
  hi_colors(p);
  print(p, "***CAN'T OPEN " + p.settings.value(setting::SCREENDUMP_FILE) + "***");
  set_colors(p, p.st.applied.fg_color, p.st.applied.bg_color);
  restore_cursor(p);
  return Resume::EndScreendump;
}

// A file the prompt cannot open: the prompt asks again.
Resume request_file_unopened(Program& p, const Fault& f) {
  if (f.code == ERR_TOO_MANY_FILES) print_line(p, "*** Either too many files, or");
  failure_reason(p, f.code);
  beep(p);
  print_line(p, "*** " + p.st.terminal.status_text + " Try again.");
  return Resume::FileSpecPrompt;
}

// The viewer read past the end of its file: the end shows at the next page.
Resume view_past_end(Program&, const Fault&) { return Resume::ViewNextLine; }

// The printer's and the line's failures keep their own rows while a file is listed or
// opened, and so does a full disk while a file is opened.
constexpr RecoveryRow TRANSFER_ROWS[] = {
    {"drive not ready at the probe", FREE_SPACE_PROBE, only({ERR_DISK_NOT_READY}), drive_not_ready},
    {"drive probe", FREE_SPACE_PROBE, every_code_but({ERR_DISK_NOT_READY}), drive_ready},
    {"file listing", LIST_FILES, every_code_but({ERR_OUT_OF_PAPER, ERR_DEVICE_TIMEOUT, ERR_DEVICE_IO, ERR_COMM_OVERFLOW}), nothing_listed},
    {"disk full", ANY_SITE, only({ERR_DISK_FULL}), disk_full},
    {"screendump file", OPEN_SCREENDUMP, every_code_but({ERR_OUT_OF_PAPER, ERR_DEVICE_TIMEOUT, ERR_DEVICE_IO, ERR_COMM_OVERFLOW, ERR_DISK_FULL}),
     screendump_unopened},
    {"request file", OPEN_REQUEST_FILE, every_code_but({ERR_OUT_OF_PAPER, ERR_DEVICE_TIMEOUT, ERR_DEVICE_IO, ERR_COMM_OVERFLOW, ERR_DISK_FULL}),
     request_file_unopened},
    {"view past the end", VIEW_READ_LINE, only({ERR_INPUT_PAST_END}), view_past_end},
};

}  // namespace

std::span<const RecoveryRow> transfer_recovery_rows() { return TRANSFER_ROWS; }

}  // namespace vox
