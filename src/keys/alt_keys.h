#pragma once
// The ten Alt-number keys: the set dialogue on row 25, the row-25 summary, and the files
// they are saved to and loaded from.
#include <span>
#include <string>

#include "core/recovery_table.h"

namespace vox {

struct Program;

// The longest text an Alt-number key holds.
inline constexpr int ALT_TEXT_MAX = 50;
// The limit of the file name prompts of Alt-U and Alt-I.
inline constexpr int ALT_FILE_NAME_MAX = 128;

// Shift-Tab: shows the prompt on row 25 and hands the keyboard to the dialogue
// (alt_entry_active), which the terminal loop runs step by step.
void start_alt_entry(Program& p);
// One step of the set dialogue, run by the terminal loop: waits for a key or for line
// data, handles at most one key, and leaves the cursor at the terminal position. Returns
// true when it wants the loop to display waiting line data and come back.
bool alt_entry_step(Program& p);
void save_alt_keys(Program& p);
void load_alt_keys(Program& p);

// The recovery's rows for the Alt-number key files (core/recovery_table.h).
std::span<const RecoveryRow> keys_recovery_rows();

}  // namespace vox
