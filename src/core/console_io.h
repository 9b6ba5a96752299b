#pragma once
// Screen and keyboard operations as the commands use them: teletype output with the bell
// rung through the speaker, colours from the settings, and key waits that never spin.
#include <string>
#include <string_view>

namespace vox {

struct Program;

void print(Program& p, std::string_view text);
// The text and a line end.
void print_line(Program& p, std::string_view text = {});
void locate(Program& p, int row, int column);
// The text at row and column.
void print_at(Program& p, int row, int column, std::string_view text);
// The cursor's place kept in saved_row and saved_column, and the cursor put back there.
void save_cursor(Program& p);
void restore_cursor(Program& p);
void show_cursor(Program& p, bool on);
void set_colors(Program& p, int fg, int bg);
void normal_colors(Program& p);   // fg_color on bg_color
void reverse_colors(Program& p);  // bg_color on fg_color
void hi_colors(Program& p);       // hi_color on bg_color
void clear_screen(Program& p);
void beep(Program& p);
// A silent pause of ticks, timed as a silent tone and a one-tick silent tone.
void pause_ticks(Program& p, double ticks);
// Waits for one key and returns it (one byte, or "\0" + code). Meanwhile what the line
// receives goes on into its buffer, with XOFF to the remote once that is nearly full.
std::string wait_key(Program& p);
// Waits for the key that answers a y/n question, echoes it (keys without a glyph echo
// nothing) and returns it upper-cased.
std::string answer_key(Program& p);
// Esc, where --esc cancel lets it leave the program's own prompts and windows.
bool cancel_key(const Program& p, const std::string& key);
// The number format of messages: a blank, the digits, a blank.
std::string number_text(long n);
// Like number_text but without the trailing blank (numbers at a line's end).
std::string lead_blank(long n);
// The character with the given code.
inline std::string chr(int code) { return std::string(1, static_cast<char>(code)); }
// Upper-cases a to z only.
std::string upper(std::string s);
// text cut or blank-filled to width.
std::string padded(std::string text, std::size_t width);

}  // namespace vox
