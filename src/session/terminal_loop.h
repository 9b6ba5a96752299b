#pragma once
// The terminal: keys to the line, the line to the screen, extended keys to commands.
#include "core/program.h"

namespace vox {

// Runs until the program ends (ProgramExit) or a failure asks for a start-up step
// (ResumeSignal with a start-up Resume point).
void terminal_loop(Program& p);

// The printer flush: BS pairs removed, whole lines printed, and a long unfinished line too.
void printer_flush(Program& p);

// Applies the active strip and replace pairs to a received chunk.
void strip_chunk(const ProgramState& s, std::string& chunk);

// The margin alarm for text about to be typed or sent from a key.
void margin_alarm(Program& p, const std::string& text);

}  // namespace vox
