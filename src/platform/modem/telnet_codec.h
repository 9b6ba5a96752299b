#pragma once
// The telnet side of a dialled connection: strips the protocol out of what the host sends,
// answers its option requests, and puts what the program sends into telnet form. The
// aim is an 8-bit clean path, so that XMODEM survives a telnet host unchanged.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vox {

class TelnetCodec {
 public:
  static constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251,
                                 SB = 250, BRK = 243, SE = 240;
  static constexpr unsigned char OPT_BINARY = 0, OPT_ECHO = 1, OPT_SGA = 3;

  // Appends the data bytes carried in wire to data, and the answers owed to the host
  // (already in wire form) to reply. Sequences may be split anywhere between calls.
  void decode(std::string_view wire, std::string& data, std::string& reply);
  // Appends the wire form of data to out: IAC doubled, and outside binary mode a lone CR
  // sent as CR NUL, which the host turns back into CR.
  void encode(std::string_view data, std::string& out) const;
  static std::string break_command() { return {char(IAC), char(BRK)}; }

  // Options in force: "we" are the modem's side, "host" the remote's.
  bool we_binary() const { return ours_[OPT_BINARY]; }
  bool host_binary() const { return theirs_[OPT_BINARY]; }
  bool host_echo() const { return theirs_[OPT_ECHO]; }
  bool host_sga() const { return theirs_[OPT_SGA]; }

 private:
  enum class State : std::uint8_t { Data, Iac, Option, Sub, SubIac };
  void negotiate(unsigned char verb, unsigned char opt, std::string& reply);
  static bool we_accept(unsigned char opt) { return opt == OPT_BINARY || opt == OPT_SGA; }
  static bool host_may(unsigned char opt) {
    return opt == OPT_BINARY || opt == OPT_ECHO || opt == OPT_SGA;
  }

  // A host that keeps asking for what we refused gets only this many answers per option,
  // so a confused peer cannot keep the two sides talking for ever.
  static constexpr std::uint8_t MAX_REFUSALS = 2;

  State state_ = State::Data;
  unsigned char verb_ = 0;
  bool after_cr_ = false;
  std::array<bool, 256> ours_{}, theirs_{};
  std::array<std::uint8_t, 256> refused_ours_{}, refused_theirs_{};
};

}  // namespace vox
