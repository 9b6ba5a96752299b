#pragma once
// The terminal library's key numbers as host keys. The map is built from every key
// capability the terminal's terminfo entry defines, standard and extended (kcbt2, kHOM5,
// kpZRO, ...), so whatever number the library hands out for a key has a meaning here.
#include <optional>
#include <string_view>

#include "platform/console/key_decoder.h"

namespace vox {

// What the key capability called name, sending sequence, stands for; nothing for
// capabilities that are no PC key (the mouse, keypad 5, "suspend").
std::optional<HostKey> key_capability_meaning(std::string_view name, std::string_view sequence);

// Every key of the current terminal (the library's current screen) by the number the
// library returns for it.
HostKeyMap terminal_key_map();

}  // namespace vox
