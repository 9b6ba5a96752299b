#pragma once
// The terminal library's key numbers as host keys. The fixed KEY_* numbers come from
// curses_key_map(); modified keys that terminfo describes only by extended names (kHOM5
// is Ctrl-Home) get their numbers at run time, from the names listed here.
#include <string>
#include <utility>
#include <vector>

#include "platform/console/key_decoder.h"

namespace vox {

HostKeyMap curses_key_map();

// Extended terminfo key names (kHOM3, kEND5, kPRV5, ...) with the keys they stand for.
std::vector<std::pair<std::string, HostKey>> terminfo_modified_keys();

}  // namespace vox
