#pragma once
// The terminal's own commands: echo, messages, printout, clear, break, the command summary,
// exit and the split screen.

namespace vox {

struct Program;

void toggle_echo(Program& p);
void toggle_messages(Program& p);
void toggle_printout(Program& p);
void clear_screen_command(Program& p);
void send_break_command(Program& p);
// Alt-N: DTR and RTS shown, and one of them turned over or DTR pulsed (a board's reset).
void line_signals_command(Program& p);
// The bytes received and sent on the line this session, on row 25.
void line_counts_command(Program& p);
void command_summary(Program& p);
void exit_command(Program& p);
void toggle_split_screen(Program& p);

// Split-screen input for key_text. Returns true when key_text now holds a whole line to
// send, false when nothing is to be sent.
bool split_screen_input(Program& p);

}  // namespace vox
