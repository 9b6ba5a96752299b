// Fuzz target: what a telnet host sends, through the modem's telnet decoder. The first byte
// chooses where the input is split between two reads and the terminal type in force.
// Checks: no crash, data never longer than what carried it, answers within the budgets
// whatever the host sends, and what the program sends survives encoding and decoding.
//
// The same input also drives a remote serial port's server (the COM-PORT option), read by
// a client: the input is taken as a script of pieces, each data (IAC doubled as a server
// sends it), a COM-PORT subnegotiation of any content, or an option command, and the whole
// stream is read in pieces cut where the input says. Checks: the data the client gives out
// is exactly the data pieces, undoubled (no subnegotiation byte ever reaches it), its
// answers stay within the budgets and its port state holds only what a notice can say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/modem/telnet_codec.h"

namespace {

constexpr char IAC = char(255);

void com_port_server(const std::uint8_t* bytes, std::size_t size) {
  using vox::TelnetCodec;
  vox::TelnetCodec client;
  client.act_as_com_port_client();
  client.opening_requests();
  // The server agrees to what was asked, binary both ways first, so CR NUL is data too.
  std::string wire = {IAC, char(TelnetCodec::DO), char(TelnetCodec::OPT_BINARY),
                      IAC, char(TelnetCodec::WILL), char(TelnetCodec::OPT_BINARY),
                      IAC, char(TelnetCodec::DO), char(TelnetCodec::OPT_COM_PORT)};
  std::string expected;
  std::size_t i = 0;
  auto next = [&]() -> std::uint8_t { return i < size ? bytes[i++] : 0; };
  while (i < size) {
    const std::uint8_t kind = next();
    const std::size_t length = next() % 16;
    switch (kind % 3) {
      case 0:  // data
        for (std::size_t k = 0; k < length && i < size; ++k) {
          const char c = char(next());
          expected.push_back(c);
          wire.push_back(c);
          if (c == IAC) wire.push_back(IAC);
        }
        break;
      case 1: {  // a COM-PORT subnegotiation: a command and any value, IAC doubled
        wire += {IAC, char(TelnetCodec::SB), char(TelnetCodec::OPT_COM_PORT)};
        for (std::size_t k = 0; k < length && i < size; ++k) {
          const char c = char(next());
          wire.push_back(c);
          if (c == IAC) wire.push_back(IAC);
        }
        wire += {IAC, char(TelnetCodec::SE)};
        break;
      }
      default: {  // an option command, never about binary (that would change the data)
        const std::uint8_t verb = static_cast<std::uint8_t>(TelnetCodec::WILL + next() % 4);
        std::uint8_t opt = next();
        if (opt == TelnetCodec::OPT_BINARY) opt = TelnetCodec::OPT_COM_PORT;
        wire += {IAC, char(verb), char(opt)};
        break;
      }
    }
  }
  std::string data, reply;
  std::size_t at = 0;
  for (std::size_t k = 0; at < wire.size(); ++k) {
    const std::size_t step = 1 + (k < size ? bytes[k] : 7) % 13;
    client.decode(std::string_view(wire).substr(at, step), data, reply);
    at += step;
  }
  if (data != expected) std::abort();
  constexpr std::size_t MOST = 256 * 2 * TelnetCodec::MAX_ANSWERS * (3 + 13);
  if (reply.size() > MOST) std::abort();
  // A count of answers can never pass the subnegotiations that carried them.
  if (client.com_port().answers > wire.size() / 6) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  com_port_server(bytes, size);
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
