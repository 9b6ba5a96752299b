#pragma once
// Receiving: the start of every receive (text capture or XMODEM) and its one end.
#include <string>

namespace vox {

struct Program;

// Starts the receive once the prompt has opened the capture file and set receive_file_name:
// a text capture then runs inside the terminal loop; a protocol receive (receive_mode Xmodem)
// is handed to xmodem_receive for the XMODEM forms and to batch_receive for YMODEM and ZMODEM.
void start_receive(Program& p);

// Ends any receive: the user's key, the end of an XMODEM receive, a full disk. Clears
// receive_active and receive_mode, prints "===RECEIPT OF FILE <name> TERMINATED===",
// restores the line format, closes p.capture (a text capture gets its closing SUB and a
// whole last block), refreshes row 25 and, with messages on, tells the remote. An XMODEM
// receive closes its own record file before calling this.
void end_receive(Program& p);
// The same, with closing_line in place of "===RECEIPT OF FILE ... TERMINATED===" (a batch
// that came whole ends as a finished batch).
void end_receive(Program& p, const std::string& closing_line);

}  // namespace vox
