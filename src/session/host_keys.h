#pragma once
// The keys of a modern terminal, for the programs of a host on the line (a shell, an
// editor, a pager, a file manager): F1-F12, the editing and cursor keys with every
// modifier, the keypad in application mode, typed text in UTF-8, marked pastes. The
// program keeps its commands on the Alt-letters and the Ctrl-] prefix.
#include <optional>
#include <string>

#include "core/program.h"
#include "platform/base/host_key.h"

namespace vox {

// What a named key sends to the remote in the host key map, with the remote's cursor-key
// (DECCKM) and keypad (DECKPAM) application modes; nothing for a key the PC form handles
// as before (plain Tab, Backspace and Enter through the character maps, Print, the
// keypad's keys outside application mode).
std::optional<std::string> host_key_bytes(const HostKey& key, bool cursor_application, bool keypad_application);

// One character in UTF-8 ("" for a code point that is no character).
std::string utf8_bytes(char32_t ch);

// The key the terminal loop is to handle, in place of KeyInput::poll_key: in PC form, or
// "\0" + keycode::HOST_TEXT with the bytes in host_key_text when the key goes to the remote
// as a modern terminal sends it. With the PC key map and without UTF-8 typing it is
// exactly poll_key.
std::string poll_terminal_key(Program& p);

// The dispatch's part of a HOST_TEXT key: the bytes become the key's text to send.
bool take_host_key_text(Program& p);

}  // namespace vox
