/*
 * Builds and sends the dial line, searches replies for known words, and plays tones that hold the
 * caller until they end.
 */
#include "dial/modem_dialogue.h"

#include "core/program.h"

namespace vox {

std::string dial_line(const ProgramState& s) { return s.dial.dial_command + s.dial.last_dial_number; }

void send_dial(Program& p) { p.dev.line.write_line(dial_line(p.st)); }

bool reply_has(std::string_view text, std::string_view what) {
  return !text.empty() && text.find(what) != std::string_view::npos;
}

std::string read_waiting(Program& p) {
  // Asks only for bytes already counted; later arrivals are left for the next call.
  const std::size_t n = p.dev.line.bytes_waiting();
  return n == 0 ? std::string() : p.dev.line.read(n);
}

void sound(Program& p, int hz, double ticks) {
  p.dev.speaker.tone(hz, ticks);
  p.dev.speaker.wait_idle();
}

}  // namespace vox
