// Fuzz target: bytes typed at the built-in modem in command mode, through the command line
// editor and the command parser. The first byte sets the CR and backspace characters (S3,
// S5), as a script may. Checks: no crash, no line longer than a modem's buffer, every
// parsed command well formed, and a whole input parsed as one line too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/modem/hayes_command.h"

namespace {

void check(std::string_view body) {
  auto commands = vox::parse_command_line(body);
  if (!commands) return;
  for (const vox::HayesCommand& c : *commands) {
    if (c.name.empty() || c.name.size() > 2) std::abort();
    if (c.name == "S" && (c.reg < 0 || (c.op != 0 && c.op != '=' && c.op != '?'))) std::abort();
    if (c.number && *c.number < 0) std::abort();
    if (c.value < 0) std::abort();
    if (c.dial.size() > body.size()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  vox::ModemSettings settings;
  settings.reset(30);
  if (bytes[0] & 1) settings.s[vox::S_CR_CHAR] = bytes[0];
  if (bytes[0] & 2) settings.s[vox::S_BS_CHAR] = static_cast<std::uint8_t>(bytes[0] >> 1);
  const std::string_view input(reinterpret_cast<const char*>(bytes + 1), size - 1);

  vox::CommandLineEditor editor;
  for (char c : input) {
    const auto event = editor.feed(c, settings);
    if (editor.line().size() > vox::CommandLineEditor::MAX_LINE) std::abort();
    if (event == vox::CommandLineEditor::Event::Line && !editor.overflowed()) check(editor.line());
  }
  check(input);
  return 0;
}
