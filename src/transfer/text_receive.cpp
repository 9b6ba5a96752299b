#include "transfer/text_receive.h"

#include "core/console_io.h"
#include "core/constants.h"
#include "core/failure.h"
#include "core/recovery.h"
#include "core/row25.h"
#include "transfer/file_request.h"
#include "transfer/protocol_transfer.h"
#include "transfer/text_file.h"
#include "transfer/transfer_hooks.h"
#include "transfer/xmodem.h"

namespace vox {

namespace {

void tell_remote(Program& p, const std::string& text) {
  if (!p.st.terminal.messages_on) return;
  at_site(TEXT_RECEIVE, [&] { p.dev.line.write(chr(BEL) + "\r" + text + "\r"); });
}

// Closes the capture; a text capture gets its end mark. The slot is empty afterwards
// whatever happened. After a full disk has ended the receive, the end mark usually finds
// the disk still full: that failure is not told a second time.
void close_capture(Program& p, bool text, bool disk_full_told) {
  std::unique_ptr<AppendFile> f = std::move(p.capture);
  if (!f || !f->is_open()) return;
  at_site(TEXT_RECEIVE, [&] {
    try {
      if (text)
        close_text_append(*f);
      else
        f->close();
    } catch (const DeviceError& e) {
      if (!disk_full_told || e.code() != ERR_DISK_FULL) throw;
    }
  });
}

void finish_receive(Program& p, bool disk_full_told, const std::string& closing_line = {});

}  // namespace

void start_receive(Program& p) {
  ProgramState& s = p.st;
  const bool xmodem = s.transfer.receive_mode == ReceiveMode::Xmodem;
  if (!xmodem) tell_remote(p, "===READY TO RECEIVE===");
  s.terminal.status_text = " Receiving " + s.transfer.last_receive_spec + "  (ALT-R or PgDn to Terminate)";
  show_status(p);
  s.transfer.receive_active = true;
  if (xmodem && (s.transfer.receive_protocol == Protocol::Ymodem || s.transfer.receive_protocol == Protocol::Zmodem))
    batch_receive(p);
  else if (xmodem)
    xmodem_receive(p);
  // A text capture goes on in the terminal loop, which captures what it reads next.
}

void end_receive(Program& p) { finish_receive(p, false); }
void end_receive(Program& p, const std::string& closing_line) { finish_receive(p, false, closing_line); }

namespace {

void finish_receive(Program& p, bool disk_full_told, const std::string& closing_line) {
  ProgramState& s = p.st;
  const bool text = s.transfer.receive_mode != ReceiveMode::Xmodem;
  s.transfer.receive_active = false;
  s.transfer.receive_mode = ReceiveMode::Text;
  s.transfer.receive_protocol = Protocol::Checksum;
  beep(p);
  print_line(p);
  print_line(p, closing_line.empty() ? "===RECEIPT OF FILE " + s.transfer.receive_file_name + " TERMINATED==="
                                     : closing_line);
  Resume r = guarded(p, [&] {
    at_site(TEXT_RECEIVE, [&] { restore_line_frame(p); });
    print_line(p);
    close_capture(p, text, disk_full_told);
  });
  // A failure while closing has had its message; the receive still ends here.
  p.capture.reset();
  restore_row25(p);
  if (r == Resume::None || r == Resume::EndTextReceive || r == Resume::EndScreendump ||
      r == Resume::TerminalLoopTop) {
    tell_remote(p, "===FILE RECEIVED===");
    return;
  }
  pass_on(r);
}

}  // namespace

void capture_chunk(Program& p, const std::string& chunk) {
  if (!p.capture || !p.capture->is_open()) {
    // The file slot was lost (a reopen that failed): nothing can be captured any more.
    end_receive(p);
    return;
  }
  const Resume r = guarded(p, [&] { at_site(TEXT_RECEIVE, [&] { p.capture->write(chunk); }); });
  if (r == Resume::None) return;
  if (r == Resume::EndTextReceive) {
    // A full disk: what was written stays, the receive ends, and the text is still shown.
    finish_receive(p, true);
    return;
  }
  pass_on(r);
}

}  // namespace vox
