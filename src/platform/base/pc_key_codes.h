#pragma once
// The PC keyboard's extended key codes: the byte that follows the NUL of a two-byte key.
// Every part of the program names keys by these; only the key decoder turns terminal input
// into them.

namespace vox::keycode {

enum Code : int {
  NUL_KEY = 3,  // Ctrl-2: types a NUL byte
  SHIFT_TAB = 15,

  ALT_Q = 16, ALT_W = 17, ALT_E = 18, ALT_R = 19, ALT_T = 20,
  ALT_Y = 21, ALT_U = 22, ALT_I = 23, ALT_O = 24, ALT_P = 25,
  ALT_A = 30, ALT_S = 31, ALT_D = 32, ALT_F = 33, ALT_G = 34,
  ALT_H = 35, ALT_J = 36, ALT_K = 37, ALT_L = 38,
  ALT_Z = 44, ALT_X = 45, ALT_C = 46, ALT_V = 47, ALT_B = 48,
  ALT_N = 49, ALT_M = 50,

  F1 = 59, F10 = 68,
  HOME = 71, UP = 72, PG_UP = 73, LEFT = 75, RIGHT = 77,
  END = 79, DOWN = 80, PG_DN = 81, INS = 82, DEL = 83,

  SHIFT_F1 = 84, SHIFT_F10 = 93,
  CTRL_F1 = 94, CTRL_F10 = 103,
  ALT_F1 = 104, ALT_F10 = 113,

  CTRL_PRTSC = 114, CTRL_LEFT = 115, CTRL_RIGHT = 116, CTRL_END = 117,
  CTRL_PG_DN = 118, CTRL_HOME = 119,

  ALT_1 = 120, ALT_0 = 129,  // Alt-1 .. Alt-9, then Alt-0
  CTRL_PG_UP = 132,
  F11 = 133, F12 = 134,
  // The PC's Shift-PgUp was PgUp; here it has a code of its own and opens the history.
  SHIFT_PG_UP = 200,
  // No PC key sends this: the typed fallback's "?" (the list of every command).
  COMMAND_LIST = 240,
  // Nor this: a key of the host's whose bytes wait beside it (the host key map).
  HOST_TEXT = 241,
};

// F-key n (1 to 10) of each shift state.
constexpr int f_key(int n) { return F1 + n - 1; }
constexpr int shift_f_key(int n) { return SHIFT_F1 + n - 1; }
constexpr int ctrl_f_key(int n) { return CTRL_F1 + n - 1; }
constexpr int alt_f_key(int n) { return ALT_F1 + n - 1; }
// Alt-number n (1 to 10, 10 being Alt-0).
constexpr int alt_number(int n) { return ALT_1 + n - 1; }

}  // namespace vox::keycode
