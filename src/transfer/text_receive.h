#pragma once
// Receiving: the start of every receive (text capture or XMODEM) and its one end, and the
// capture file's end mark.
#include <string>

#include "core/program.h"

namespace vox {

// Starts the receive once the prompt has opened the capture file and set receive_file_name:
// a text capture then runs inside the terminal loop; an XMODEM receive (receive_mode "X") is
// handed to xmodem_receive.
void start_receive(Program& p);

// Ends any receive: the user's key, the end of an XMODEM receive, a full disk. Clears
// receive_active and receive_mode, prints "===RECEIPT OF FILE <name> TERMINATED===",
// restores the line format, closes p.capture (a text capture gets its closing SUB and a
// whole last block), refreshes row 25 and, with messages on, tells the remote. An XMODEM
// receive closes its own record file before calling this.
void end_receive(Program& p);

// Text files written by the program end with one SUB and fill whole 128-byte blocks.
// Opening for appending resumes at the first SUB of the file's last block (overwriting
// it), or at the next block boundary when that block holds none; the file is created when
// missing. Closing writes the SUB and completes the block with NUL bytes.
void open_text_append(Program& p, AppendFile& file, const std::string& name);
void close_text_append(Program& p, AppendFile& file, const std::string& name);

}  // namespace vox
