#include "keys/alt_keys.h"

// The Alt-number dialogue and files come later; the keys stay empty.
namespace vox {

void draw_alt_summary(Program&) {}
const std::string& alt_key_text(Program& p, int number) { return p.alt_keys.at(number - 1); }
void start_alt_entry(Program&) {}
bool alt_entry_step(Program& p) {
  p.st.alt_entry_active = false;
  return false;
}
void save_alt_keys(Program&) {}
void load_alt_keys(Program&) {}

}  // namespace vox
