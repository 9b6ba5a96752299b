/*
 * Brings the capture, the printer and the transmit file back in line with the program state: each
 * is reopened only while receive_active, printout_on or transmit_active holds. close_program_files
 * drops both files but leaves those flags set.
 */
#include "core/open_files.h"

#include "core/printer_io.h"
#include "core/program.h"

namespace vox {

void restore_capture(Program& p) {
  if (p.capture) p.capture->close();
  p.capture.reset();
  if (p.st.transfer.receive_active) {
    p.capture = std::make_unique<AppendFile>();
    p.capture->open(p.dev.files, p.st.transfer.receive_file_name);
  }
}

void restore_printer(Program& p) {
  printer_call([&] {
    p.dev.printer.close();
    if (p.st.terminal.printout_on) p.dev.printer.open(p.st.applied.print_port);
  });
  // Outside printer_call, so a file failure keeps its own error code.
  if (p.st.transfer.transmit_active) {
    if (p.transmit_file) p.transmit_file->close();
    p.transmit_file = std::make_unique<RecordFile>();
    p.transmit_file->open(p.dev.files, p.st.transfer.transmit_file_name, false);
  }
}

void close_program_files(Program& p) {
  if (p.capture) p.capture->close();
  p.capture.reset();
  if (p.transmit_file) p.transmit_file->close();
  p.transmit_file.reset();
}

}  // namespace vox
