#pragma once
// Control characters, fixed texts and file names shared by the whole program.
#include <string_view>

#include "platform/files/record_file.h"

namespace vox {

inline constexpr char BS = 8;
inline constexpr char LF = 10;
inline constexpr char CR = 13;
inline constexpr char XON = 17;
inline constexpr char XOFF = 19;
inline constexpr char SOH = 1;
inline constexpr char EOT = 4;
inline constexpr char ACK = 6;
inline constexpr char NAK = 21;
inline constexpr char CAN = 24;
inline constexpr char BEL = 7;
inline constexpr char SUB = 26;
inline constexpr char ESC = 27;
// Back a column, a blank over the character there, back again: how a typed or received
// backspace erases.
inline constexpr std::string_view ERASE_LEFT = "\x1d \x1d";
inline constexpr std::string_view ENTER_GLYPH = "\x11\xC4\xD9";
inline constexpr std::string_view PROCEED_NOTICE = "===Proceed ...";
inline constexpr int SETTING_COUNT = 29;
inline constexpr std::string_view DEFAULTS_MARKER = "INITIALIII";
// RECORD_SIZE (128) comes with the record files.

inline constexpr std::string_view DEFAULTS_FILE = "voxline.def";
inline constexpr std::string_view DIALING_DIRECTORY_FILE = "voxline.dir";
inline constexpr std::string_view KEY_FILE = "voxline.key";

// The help line of row 25 (76 characters).
inline constexpr std::string_view HELP_LINE =
    "^PrtSc=prnt PgUp=tran PgDn=recv V=view D=dial E=echo M=mesg X=exit HOME=Help";

// Code-page-437 box glyphs.
namespace glyph {
inline constexpr char V_SINGLE = '\xB3';   // 179
inline constexpr char H_DOUBLE = '\xCD';   // 205
inline constexpr char H_SINGLE = '\xC4';   // 196
inline constexpr char TL_SD = '\xD5';      // 213
inline constexpr char TR_SD = '\xB8';      // 184
inline constexpr char BL_SD = '\xD4';      // 212
inline constexpr char BR_SD = '\xBE';      // 190
inline constexpr char TEE_L = '\xC3';      // 195
inline constexpr char TEE_R = '\xB4';      // 180
inline constexpr char V_DOUBLE = '\xBA';   // 186
inline constexpr char TL_DS = '\xD6';      // 214
inline constexpr char TR_DS = '\xB7';      // 183
inline constexpr char BL_DS = '\xD3';      // 211
inline constexpr char BR_DS = '\xBD';      // 189
}  // namespace glyph

}  // namespace vox
