#pragma once
// The forty programmable function keys, their file and their directory screen.
#include <string>

#include "core/program.h"

namespace vox {

void load_function_keys(Program& p);
void initialize_key_file(Program& p);
void open_key_directory(Program& p);
// The text of slot 1 to 40.
const std::string& function_key_text(Program& p, int slot);

}  // namespace vox
