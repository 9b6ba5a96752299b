#include "session/dispatch.h"

#include "core/console_io.h"
#include "core/program.h"
#include "core/programmable_keys.h"
#include "core/recovery_table.h"
#include "dial/dial_commands.h"
#include "keys/alt_keys.h"
#include "keys/function_keys.h"
#include "session/commands.h"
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
constexpr CommandKey COMMAND_KEYS[] = {
    {CTRL_PRTSC, then_top<toggle_printout>},
    {CTRL_PG_UP, then_top<toggle_printout>},
    {SHIFT_TAB, set_alt_number_key},
    {ALT_A, then_top<toggle_emulation>},
    {ALT_B, then_top<toggle_hex_view>},
    {ALT_C, then_top<clear_screen_command>},
    {ALT_D, then_top<dialing_directory_command>},
    {ALT_E, then_top<toggle_echo>},
    {ALT_F, then_top<defaults_editor>},
    {ALT_G, then_top<working_directory_command>},
    {ALT_H, then_top<hang_up_command>},
    {ALT_I, then_top<load_alt_keys>},
    {ALT_K, then_top<function_key_directory_command>},
    {ALT_J, then_top<function_key_directory_command>},
    {ALT_L, then_top<logged_drive_command>},
    {ALT_M, then_top<toggle_messages>},
    {ALT_N, then_top<line_signals_command>},
    {ALT_P, then_top<comm_parameters_menu>},
    {ALT_Q, then_top<redial_command>},
    {ALT_R, then_top<receive_command>},
    {PG_DN, then_top<receive_command>},
    {ALT_S, then_top<screendump_command>},
    {ALT_T, then_top<transmit_command>},
    {PG_UP, then_top<transmit_command>},
    {ALT_U, then_top<save_alt_keys>},
    {ALT_V, then_top<view_command>},
    {ALT_W, then_top<width_alarm_command>},
    {ALT_X, then_top<exit_command>},
    {ALT_Y, then_top<delete_command>},
    {ALT_Z, then_top<call_timer_command>},
    {CTRL_END, then_top<send_break_command>},
    {HOME, then_top<command_summary>},
    {CTRL_HOME, then_top<toggle_split_screen>},
    {CTRL_PG_DN, then_top<line_counts_command>, "line-counts"},
    {LEFT, send_cursor_left},
    {RIGHT, send_cursor_right},
};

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
