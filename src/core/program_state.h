#pragma once
// The program-wide state, in named parts so that every field says whose it is: the terminal,
// the settings in effect, the programmable keys, dialing, transfers and the settings
// editors. Working state that only one command uses while it runs lives with that command.
#include <array>
#include <cstdint>
#include <string>

namespace vox {

// How a receive stores what arrives: captured as text by the terminal loop, or by XMODEM.
enum class ReceiveMode { Text, Xmodem };
// How a transmit sends its file: as text, as binary bytes, as text paced line by line, or by
// XMODEM.
enum class TransmitMode { Text, Binary, Paced, Xmodem };
// How received text is shown: every byte a glyph (the teletype), or through the ANSI
// emulation as a VT host expects it or as bulletin-board art does; and whether it is
// decoded from UTF-8 first.
enum class Emulation { Teletype, Ansi, Bbs };
enum class Charset { Cp437, Utf8 };
// Which binary protocol an Xmodem mode speaks: the checksum XMODEM of =X, or one chosen
// with =C (receive asking for CRC), =K (1K blocks), =Y (YMODEM batch), =Z (ZMODEM).
enum class Protocol { Checksum, Crc, OneK, Ymodem, Zmodem };

// Switches and buffers of the terminal, and the line editor's line.
struct TerminalState {
  bool echo_on = false;
  bool messages_on = false;
  bool printout_on = false;
  bool split_screen_on = false;
  std::string split_line;
  int split_column = 0;
  bool xoff_sent = false;
  int typed_column = 0;  // for the margin alarm
  std::string print_buffer;
  std::string key_text;  // the key just read, or the text a key sends
  std::string host_key_text;  // what a key of the host's sends, until the dispatch takes it
  int saved_row = 1, saved_column = 1;
  std::string status_text;
  std::string input_line;
  int input_max = 0;
  bool input_cancelled = false;  // the last prompt was left with Esc (--esc cancel)
  Emulation emulation = Emulation::Teletype;
  Charset charset = Charset::Cp437;
  bool hex_view = false;  // received bytes as hex rows, over the emulation (Alt-B)
  bool cursor_wanted = false;  // the program's own choice; the remote may hide it as well
  // Keys a prompt or a window has waited for, and when the last came: tell a command that
  // asked the user something from one that only showed, and what it showed after the answer.
  unsigned keys_waited = 0;
  int64_t answered_ms = 0;
};

// The settings as applied: the defaults they give, and what is in effect now (a dial entry
// or the Alt-P menu changes the line's parameters and options).
struct AppliedSettings {
  std::string baud_rate, parity, data_bits, stop_bits;
  bool default_echo = false, default_messages = false;
  int default_strip_count = 0;
  std::array<std::string, 3> default_strip_chars, default_replace_chars;
  std::string default_pacing_option;
  std::string logged_drive;
  int margin_width = 0;
  std::string screendump_file;
  int redial_delay = 0;
  std::string connect_prompt;
  bool line25_help_on = true;
  int fg_color = 7, bg_color = 0, hi_color = 15;
  std::string print_port, print_init;
  std::string comm_port;
  int control_port = 1;
  std::string comm_init;
  std::string default_comm_spec, comm_open_spec;
  std::string modem_init;
  std::string cr_substitute;  // one character or empty
  int strip_count = 0;
  std::array<std::string, 3> strip_chars, replace_chars;
  std::string pacing_option;
};

// The programmable keys' dialogues: the Alt-number set dialogue, which runs step by step in
// the terminal loop, and the function key directory's page.
struct KeysState {
  bool alt_entry_active = false;
  bool alt_awaiting_digit = false;
  int alt_entry_number = 0;
  std::string alt_entry_text;
  int key_page = 0;
};

// The dialing directory and calls.
struct DialState {
  std::string last_dial_number;
  std::string call_start_time = "--";
  // The directory page last shown (0 until the directory is first opened) and its entry
  // range, which the clear command of the revise menu also uses as its range.
  int directory_page = 0;
  int page_first = 0, page_last = 0;
  // Reloaded from the directory file each time a page is drawn; dial_command is empty until
  // the directory is first opened.
  std::string dial_command, long_distance_plus, long_distance_minus;
  // The long distance prefixes of the entry number just typed.
  bool use_plus_prefix = false, use_minus_prefix = false;
  // The name field of the entry last dialled (all 24 characters); empty after a manual dial.
  std::string last_dial_name;
};

// Receives, transmits and the file prompt.
struct TransferState {
  bool receive_active = false;
  ReceiveMode receive_mode = ReceiveMode::Text;
  bool transmit_active = false;
  TransmitMode transmit_mode = TransmitMode::Text;
  Protocol receive_protocol = Protocol::Checksum, transmit_protocol = Protocol::Checksum;
  // A ZMODEM download offered by the remote starts by itself in terminal mode (as the
  // run's options say: initial_state).
  bool zmodem_autostart = true;
  // ZMODEM sends escape every control character, not only the flow-control ones and ZDLE
  // (a receiver can ask for that itself; this is for a line that eats controls unasked).
  // As the run's options say.
  bool zmodem_escape_all = false;
  std::string receive_file_name, transmit_file_name;
  // The file prompt: the file specification being parsed (after parsing, the name without its
  // option), the last one of each command for recall by a Space, and the pacing option.
  std::string file_spec;
  std::string last_receive_spec, last_transmit_spec, last_view_spec;
  std::string view_file_name;
  bool pacing_offered = false;
  std::string pacing_text;
  double pacing_value = 0;
};

// The settings editors.
struct SetupState {
  std::string working_directory;  // as Alt-G last showed or set it
  bool comm_menu_from_dialing = false;
  bool reopen_after_apply = false;
};

struct ProgramState {
  TerminalState terminal;
  AppliedSettings applied;
  KeysState keys;
  DialState dial;
  TransferState transfer;
  SetupState setup;
};

// Spaces written to clear row 25.
inline const std::string BLANK_ROW(79, ' ');

}  // namespace vox
