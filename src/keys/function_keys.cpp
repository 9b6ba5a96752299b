#include "keys/function_keys.h"

// The key file and the directory screen come later; the keys start empty.
namespace vox {

void load_function_keys(Program&) {}
void initialize_key_file(Program&) {}
void open_key_directory(Program&) {}
const std::string& function_key_text(Program& p, int slot) { return p.function_keys.at(slot - 1); }

}  // namespace vox
