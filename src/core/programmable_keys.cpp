/*
 * Turns extended key codes into slots counted from 1, fetches the text stored there and draws such
 * text in a fixed-width field. Slot 0 means the code is no programmable key and becomes nullopt,
 * while an unassigned key gives its empty string.
 */
#include "core/programmable_keys.h"

#include "core/console_io.h"
#include "core/constants.h"
#include "core/program.h"

namespace vox {

int function_key_slot(int code) {
  using namespace keycode;
  if (code >= F1 && code <= F10) return code - F1 + 1;
  // Alt-F3 is ALT_F1 + 2, so it gives slot 13.
  if (code >= ALT_F1 && code <= ALT_F10) return code - ALT_F1 + 11;
  if (code >= SHIFT_F1 && code <= SHIFT_F10) return code - SHIFT_F1 + 21;
  if (code >= CTRL_F1 && code <= CTRL_F10) return code - CTRL_F1 + 31;
  return 0;
}

int alt_number_key(int code) {
  return code >= keycode::ALT_1 && code <= keycode::ALT_0 ? code - keycode::ALT_1 + 1 : 0;
}

std::optional<std::string> programmable_key_text(const Program& p, int code) {
  if (const int slot = function_key_slot(code)) return p.function_keys.at(slot - 1);
  if (const int n = alt_number_key(code)) return p.alt_keys.at(n - 1);
  return std::nullopt;
}

void print_key_text(Program& p, std::string_view text, int width, int fg, int bg) {
  set_colors(p, fg, bg);
  std::string plain;
  auto flush = [&] {
    print(p, plain);
    plain.clear();
  };
  const std::string& sub = p.st.applied.cr_substitute;
  int shown = 0;
  for (; shown < width && shown < static_cast<int>(text.size()); ++shown) {
    const auto c = static_cast<unsigned char>(text[shown]);
    // Without a substitute, CR falls to the next branch and shows as a highlighted M (13 + 64 =
    // 77).
    if (c == CR && !sub.empty()) {
      plain += sub[0];
    } else if (c < 32) {
      // Pending plain text must go out before the colour changes, to keep its order and colour.
      flush();
      set_colors(p, p.st.applied.hi_color, bg);
      print(p, chr(c + 64));
      set_colors(p, fg, bg);
    } else {
      plain.push_back(static_cast<char>(c));
    }
  }
  plain.append(static_cast<std::size_t>(width - shown), ' ');
  flush();
}

}  // namespace vox
