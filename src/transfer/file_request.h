#pragma once
// The file prompt shared by receive, transmit, view and delete; its directory listing with
// the free space of a drive; and the line format of XMODEM transfers with its restoration.
#include <string>

namespace vox {

struct Program;

// XMODEM runs with 8 data bits, no parity and one stop bit, whatever the settings say.
inline constexpr char XMODEM_PARITY = 'N';
inline constexpr int XMODEM_DATA_BITS = 8;

// The commands that ask for a file.
enum class FileCommand { Receive, Transmit, View, Delete };

// Reads a file specification for the command, with the logged drive put in front and the
// option after "=" taken off, and opens the file. True when it did: the command's own file
// name is set and the caller goes on with the command's work (capture, transmit, view_file or
// delete_file). On a cancel it prints "===CANCELLED===" and returns false, and the caller goes
// back to the terminal.
[[nodiscard]] bool prompt_file_spec(Program& p, FileCommand command);

// The "?" listing: rest is what followed the "?". Shows the drive's free space first.
void list_files(Program& p, const std::string& rest);

// "<drive> Drive Free Space = <bytes>" on its own line, or "DISK NOT READY!" when the drive
// cannot be read.
void show_free_space(Program& p, const std::string& drive);

// Row 25 once a transfer's status line is done with: blanked (the status line and its
// progress figures reach past the help line's last column), then refreshed.
void restore_row25(Program& p);

// Switches the line to the XMODEM format without changing the parity and data_bits settings.
void set_xmodem_frame(Program& p);
// Puts the line back to the current settings (always one stop bit). Called whenever a
// receive or transmit of any kind ends.
void restore_line_frame(Program& p);

}  // namespace vox
