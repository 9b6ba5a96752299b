// Fuzz target: bytes typed at the built-in modem in command mode, through the command line
// editor and the command parser. The first byte sets the CR and backspace characters (S3,
// S5), as a script may. Checks: no crash, no line longer than a modem's buffer, every
// parsed command well formed, and a whole input parsed as one line too. A dial string taken
// as an ssh destination gives an argument vector whose destination can never be an option:
// one word after "--", no blank or control character, not starting with '-'.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/modem/hayes_command.h"
#include "platform/modem/ssh_target.h"

namespace {

void check_ssh(std::string_view dial) {
  for (auto target : {vox::parse_ssh_dial(dial), vox::parse_ssh_url(dial)}) {
    if (!target) continue;
    const std::vector<std::string> argv = vox::ssh_argv(*target);
    if (argv.size() < 5 || argv[0] != "ssh" || argv[argv.size() - 2] != "--") std::abort();
    const std::string& dest = argv.back();
    if (dest.empty() || dest.front() == '-' || target->host.empty() || target->host.front() == '-') std::abort();
    if (!target->user.empty() && target->user.front() == '-') std::abort();
    for (char c : dest)
      if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) > '~') std::abort();
    if (dest.size() > dial.size()) std::abort();
  }
}

void check(std::string_view body) {
  auto commands = vox::parse_command_line(body);
  if (!commands) return;
  for (const vox::HayesCommand& c : *commands) {
    if (c.name.empty() || c.name.size() > 2) std::abort();
    if (c.name == "S" && (c.reg < 0 || (c.op != 0 && c.op != '=' && c.op != '?'))) std::abort();
    if (c.number && *c.number < 0) std::abort();
    if (c.value < 0) std::abort();
    if (c.dial.size() > body.size()) std::abort();
    if (c.name == "D") check_ssh(c.dial);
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
