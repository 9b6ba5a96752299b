#pragma once
// The program's open files, the capture of a receive and the file being transmitted, and the
// printer: given up while a command needs the file slot, and reopened after it.

namespace vox {

struct Program;

// Closes the capture and, while a receive runs, opens it again for appending.
void restore_capture(Program& p);
// Reopens the printer when printout is on, and the transmit file while a transmit runs.
void restore_printer(Program& p);
void close_program_files(Program& p);

}  // namespace vox
