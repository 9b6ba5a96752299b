// Fuzz target: what a telnet host sends, through the modem's telnet decoder. The first byte
// chooses where the input is split between two reads and the terminal type in force.
// Checks: no crash, data never longer than what carried it, answers within the budgets
// whatever the host sends, and what the program sends survives encoding and decoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/modem/telnet_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(bytes + 1), size - 1);
  const std::size_t cut = input.empty() ? 0 : bytes[0] % (input.size() + 1);

  vox::TelnetCodec codec;
  if (bytes[0] & 0x80) codec.set_terminal_type(input.substr(0, bytes[0] & 0x3F));
  std::string data, reply;
  codec.decode(input.substr(0, cut), data, reply);
  codec.decode(input.substr(cut), data, reply);
  if (data.size() > input.size()) std::abort();
  // Every option on both sides, each answer at most an option's three bytes and a window
  // size, and the terminal type answers: the most any host can draw from us.
  constexpr std::size_t WINDOW = 9 + 4, TTYPE = 6 + vox::TelnetCodec::MAX_TERMINAL_TYPE;
  constexpr std::size_t MOST = 256 * 2 * vox::TelnetCodec::MAX_ANSWERS * (3 + WINDOW) +
                               vox::TelnetCodec::MAX_TTYPE_ANSWERS * TTYPE;
  if (reply.size() > MOST) std::abort();
  if (codec.terminal_type().empty() || codec.terminal_type().size() > vox::TelnetCodec::MAX_TERMINAL_TYPE)
    std::abort();

  // The program's bytes, sent in the form the host's requests left in force, read back by
  // a peer that agreed to the same.
  std::string wire, back, ignored;
  codec.encode(input, wire);
  vox::TelnetCodec peer;
  if (codec.we_binary()) {
    const char will_binary[] = {char(255), char(251), char(0)};
    peer.decode(std::string_view(will_binary, 3), ignored, ignored);
  }
  peer.decode(wire, back, ignored);
  if (back != input) std::abort();
  return 0;
}
