#pragma once
// Sending a file: the start of every transmit (text, binary, paced and XMODEM), the record
// passes of the text modes, and the two ways a transmit ends.

namespace vox {

struct Program;

// Starts the transmit once the prompt has opened p.transmit_file and set transmit_file_name
// and transmit_mode: status line, start marker, transmit_active. The XMODEM forms are handed to
// xmodem_transmit, YMODEM and ZMODEM to batch_transmit; the other modes then run one record
// per pass of the terminal loop.
void start_transmit(Program& p);

// The end of the file: "===END OF FILE <name>===", the line format restored, the file
// closed, row 25 refreshed, the end marker to the remote with messages on.
void finish_transmit(Program& p);
// Termination by PgUp or Alt-T, or a cancelled XMODEM transmit: "===TRANSMISSION OF FILE
// <name> TERMINATED===" and the same closing steps.
void terminate_transmit(Program& p);

}  // namespace vox
