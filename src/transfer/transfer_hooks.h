#pragma once
// Where running transfers meet the terminal loop.
#include <string>

#include "transfer/xmodem.h"

namespace vox {

struct Program;

// One pass of a text transmit. Returns true when a two-byte key is in key_text for the
// dispatch.
bool transmit_pass(Program& p);
// Appends a received (stripped) chunk to the capture file.
void capture_chunk(Program& p, const std::string& chunk);

}  // namespace vox
