#include "session/dispatch.h"

#include <algorithm>
#include <string_view>

#include "core/console_io.h"
#include "core/constants.h"
#include "core/program.h"
#include "core/programmable_keys.h"
#include "core/recovery_table.h"
#include "dial/dial_commands.h"
#include "keys/alt_keys.h"
#include "keys/function_keys.h"
#include "session/commands.h"
#include "session/history_view.h"
#include "session/host_keys.h"
#include "session/received_display.h"
#include "setup/setup_commands.h"
#include "transfer/transfer_commands.h"

namespace vox {

namespace {

AfterKey send_text(Program& p, const std::string& text) {
  if (text.empty()) return AfterKey::Top;  // an empty key sends nothing
  p.st.terminal.key_text = text;
  return AfterKey::SendKeyText;
}

// A command that ends back at the top of the loop.
template <void (*Command)(Program&)>
AfterKey then_top(Program& p) {
  Command(p);
  return AfterKey::Top;
}

// The cursor keys send the codes that move the remote's cursor: the teletype's control
// characters, or in the ANSI mode what a VT terminal sends.
AfterKey send_cursor_left(Program& p) { return send_text(p, ansi_key_text(p, keycode::LEFT).value_or(chr(29))); }
AfterKey send_cursor_right(Program& p) { return send_text(p, ansi_key_text(p, keycode::RIGHT).value_or(chr(28))); }

// Shift-Tab: from here the loop shows line data and hands each pass to the dialogue.
AfterKey set_alt_number_key(Program& p) {
  start_alt_entry(p);
  return p.st.keys.alt_entry_active ? AfterKey::LineData : AfterKey::Top;
}

using namespace keycode;

// Every command key and what it runs, in the order of the command summary. The
// programmable keys (F-keys in all shifts, Alt-1 .. Alt-0) send their text instead.
AfterKey send_host_key(Program& p) { return take_host_key_text(p) ? AfterKey::SendKeyText : AfterKey::Top; }

AfterKey show_command_list(Program& p) {
  command_list(p);
  return AfterKey::Top;
}

constexpr CommandKey COMMAND_KEYS[] = {
    {CTRL_PRTSC, then_top<toggle_printout>, "printout on/off"},
    {CTRL_PG_UP, then_top<toggle_printout>, "printout on/off"},
    {SHIFT_TAB, set_alt_number_key, "set Alt-number"},
    {ALT_A, then_top<toggle_emulation>, "ANSI or teletype"},
    {ALT_B, then_top<toggle_hex_view>, "hex view on/off"},
    {ALT_C, then_top<clear_screen_command>, "clear the screen"},
    {ALT_D, then_top<dialing_directory_command>, "dial directory"},
    {ALT_E, then_top<toggle_echo>, "echo on/off"},
    {ALT_F, then_top<defaults_editor>, "defaults editor"},
    {ALT_G, then_top<working_directory_command>, "change directory"},
    {ALT_H, then_top<hang_up_command>, "hang up"},
    {ALT_I, then_top<load_alt_keys>, "load Alt-numbers"},
    {ALT_K, then_top<function_key_directory_command>, "function keys"},
    {ALT_J, then_top<function_key_directory_command>, "function keys"},
    {ALT_L, then_top<logged_drive_command>, "logged drive"},
    {ALT_M, then_top<toggle_messages>, "messages on/off"},
    {ALT_N, then_top<line_signals_command>, "DTR and RTS"},
    {ALT_P, then_top<comm_parameters_menu>, "line parameters"},
    {ALT_Q, then_top<redial_command>, "redial"},
    {ALT_R, then_top<receive_command>, "receive a file"},
    {PG_DN, then_top<receive_command>, "receive a file"},
    {ALT_S, then_top<screendump_command>, "screendump"},
    {ALT_T, then_top<transmit_command>, "transmit a file"},
    {PG_UP, then_top<transmit_command>, "transmit a file"},
    {SHIFT_PG_UP, then_top<open_history_view>, "history"},
    {ALT_U, then_top<save_alt_keys>, "save Alt-numbers"},
    {ALT_V, then_top<view_command>, "view a file"},
    {ALT_W, then_top<width_alarm_command>, "margin alarm"},
    {ALT_X, then_top<exit_command>, "exit"},
    {ALT_Y, then_top<delete_command>, "delete a file"},
    {ALT_Z, then_top<call_timer_command>, "time of the call"},
    {CTRL_END, then_top<send_break_command>, "send a break"},
    {HOME, then_top<command_summary>, "command summary"},
    {CTRL_HOME, then_top<toggle_split_screen>, "split screen"},
    {CTRL_PG_DN, then_top<line_counts_command>, "bytes in and out", "line-counts"},
    {COMMAND_LIST, show_command_list, "this list"},
    {LEFT, send_cursor_left},
    {RIGHT, send_cursor_right},
    {HOST_TEXT, send_host_key},
};

// The name of a command key (^ for Ctrl, as the command summary writes it), and the letter that stands for it after Ctrl-] (the typed
// fallback every keyboard has).
struct KeyName {
  std::string name;
  char fallback;
};

KeyName key_name(int code) {
  static constexpr std::string_view ALT_ROWS[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr int ROW_START[] = {ALT_Q, ALT_A, ALT_Z};
  for (int r = 0; r < 3; ++r) {
    const int i = code - ROW_START[r];
    if (i >= 0 && i < static_cast<int>(ALT_ROWS[r].size())) {
      const char letter = ALT_ROWS[r][static_cast<std::size_t>(i)];
      return {std::string("Alt-") + static_cast<char>(letter - 'a' + 'A'), letter};
    }
  }
  switch (code) {
    case CTRL_PRTSC: return {"^PrtSc", 0};
    case CTRL_PG_UP: return {"^PgUp", 'P'};
    case CTRL_PG_DN: return {"^PgDn", 'B'};
    case SHIFT_TAB: return {"Sh-Tab", 'T'};
    case PG_DN: return {"PgDn", 'D'};
    case PG_UP: return {"PgUp", 'U'};
    case SHIFT_PG_UP: return {"Sh-PgUp", '['};
    case CTRL_END: return {"^End", 'E'};
    case HOME: return {"Home", 'H'};
    case CTRL_HOME: return {"^Home", 'K'};
    case COMMAND_LIST: return {"", '?'};
    default: return {"", 0};
  }
}

}  // namespace

std::span<const CommandKey> command_keys() { return COMMAND_KEYS; }

const CommandKey* named_command(std::string_view name) {
  for (const CommandKey& k : COMMAND_KEYS)
    if (k.name && name == k.name) return &k;
  return nullptr;
}

AfterKey dispatch_key(Program& p) {
  ProgramState& s = p.st;
  const int code = static_cast<unsigned char>(s.terminal.key_text[1]);
  save_cursor(p);
  if (std::optional<std::string> text = programmable_key_text(p, code)) return send_text(p, *text);
  for (const CommandKey& k : COMMAND_KEYS)
    if (k.code == code) return k.run(p);
  // A key without a command does nothing, except in the ANSI mode where the keys a VT
  // terminal has send what it sends.
  if (std::optional<std::string> text = ansi_key_text(p, code)) return send_text(p, *text);
  return AfterKey::Top;
}

std::vector<std::string> command_list_rows(KeyMap keys) {
  // One row a command, its keys gathered: the fallback letters, then the PC keys (with the
  // host key map only the Alt-letters, as the others go to the remote).
  struct Row {
    const char* what;
    std::string fallbacks, keys;
  };
  std::vector<Row> rows;
  for (const CommandKey& k : COMMAND_KEYS) {
    if (!k.what) continue;
    Row* row = nullptr;
    for (Row& r : rows)
      if (std::string_view(r.what) == k.what) row = &r;
    if (!row) row = &rows.emplace_back(Row{k.what, "", ""});
    const KeyName n = key_name(k.code);
    if (n.fallback) row->fallbacks += std::string(row->fallbacks.empty() ? "" : " ") + "^]" + n.fallback;
    const bool reaches = keys == KeyMap::Pc || n.name.starts_with("Alt-");
    if (!n.name.empty() && reaches) row->keys += (row->keys.empty() ? "" : " ") + n.name;
  }
  std::vector<std::string> out;
  for (const Row& r : rows) {
    // "^]r ^]D Alt-R PgDn   receive a file": at most 37 columns, half the window.
    std::string line = padded(r.fallbacks, 8) + padded(r.keys, 13) + r.what;
    out.push_back(line.substr(0, 37));
  }
  return out;
}

void command_list(Program& p) {
  Screen& screen = p.dev.screen;
  // What the window covers, to be put back as it was.
  std::vector<Cell> under;
  for (int r = 1; r <= TEXT_ROWS; ++r)
    for (int c = 1; c <= SCREEN_COLS; ++c) under.push_back(screen.cell(r, c));
  const int row = screen.cursor_row(), column = screen.cursor_column();
  const bool cursor = screen.cursor_visible();

  const std::vector<std::string> rows = command_list_rows(p.run.keys);
  const std::size_t half = (rows.size() + 1) / 2;
  const std::string v(1, glyph::V_SINGLE);
  show_cursor(p, false);
  normal_colors(p);
  print_at(p, 1, 1, glyph::TL_SD + std::string(78, glyph::H_DOUBLE) + glyph::TR_SD);
  print_at(p, 2, 1, v + padded("  ===VOXLINE III  EVERY COMMAND===   Alt-letter, or Ctrl-] (^]) and a key", 78) + v);
  print_at(p, 3, 1, glyph::TEE_L + std::string(78, glyph::H_SINGLE) + glyph::TEE_R);
  int r = 4;
  for (std::size_t i = 0; i < half; ++i, ++r) {
    const std::string right = i + half < rows.size() ? rows[i + half] : "";
    print_at(p, r, 1, v + " " + padded(rows[i], 37) + "  " + padded(right, 37) + " " + v);
  }
  const bool host = p.run.keys == KeyMap::Host;
  const char* const notes[] = {
      host ? " Function-key strings: ^]F1 ^]S1 ^]C1 ^]A1 .. ^]A0 (F1-F12 go to the remote)"
           : " F1-F10 with Shift, Ctrl, Alt: the key strings (^]F1 ^]S1 ^]C1 ^]A1 .. ^]A0)",
      " Alt-1 .. Alt-0: the Alt-number strings (^]1 .. ^]0)      ^]^]: types Ctrl-]",
      host ? " Any key closes this list.   (--keys pc: Home, PgUp, PgDn, F-keys as commands)"
           : " Any key closes this list.",
  };
  print_at(p, r++, 1, glyph::TEE_L + std::string(78, glyph::H_SINGLE) + glyph::TEE_R);
  for (const char* n : notes) print_at(p, r++, 1, v + padded(n, 78) + v);
  print_at(p, r, 1, glyph::BL_SD + std::string(78, glyph::H_DOUBLE) + glyph::BR_SD);
  wait_key(p);
  std::size_t i = 0;
  for (int y = 1; y <= TEXT_ROWS; ++y)
    for (int x = 1; x <= SCREEN_COLS; ++x, ++i) screen.write_run(y, x, &under[i].ch, 1, under[i]);
  locate(p, row, column);
  show_cursor(p, cursor);
}


void install_recovery_table(Program& p) {
  static const RecoveryTable table = [] {
    RecoveryTable t;
    for (std::span<const RecoveryRow> area : {core_recovery_rows(), transfer_recovery_rows(), dial_recovery_rows(),
                                              keys_recovery_rows(), setup_recovery_rows()})
      t.rows.insert(t.rows.end(), area.begin(), area.end());
    return t;
  }();
  p.hooks.recovery_table = &table;
}

void install_command_hooks(Program& p) {
  p.hooks.line_parameters_menu = comm_parameters_menu;
  install_recovery_table(p);
}

}  // namespace vox
