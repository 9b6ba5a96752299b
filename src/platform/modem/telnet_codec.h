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
  static constexpr unsigned char OPT_BINARY = 0, OPT_ECHO = 1, OPT_SGA = 3, OPT_TTYPE = 24,
                                 OPT_NAWS = 31, OPT_COM_PORT = 44;
  static constexpr unsigned char TTYPE_IS = 0, TTYPE_SEND = 1;
  // The size we report: the remote's part of the screen.
  static constexpr int COLUMNS = 80, ROWS = 24;
  // Longest terminal type name a host is required to take.
  static constexpr std::size_t MAX_TERMINAL_TYPE = 40;

  // Appends the data bytes carried in wire to data, and the answers owed to the host
  // (already in wire form) to reply. Sequences may be split anywhere between calls.
  void decode(std::string_view wire, std::string& data, std::string& reply);
  // Appends the wire form of data to out: IAC doubled, and outside binary mode a lone CR
  // sent as CR NUL, which the host turns back into CR.
  void encode(std::string_view data, std::string& out) const;
  static std::string break_command() { return {char(IAC), char(BRK)}; }

  // The client of a remote serial port (the COM-PORT option, RFC 2217). Commands the
  // client sends; the server answers each with the command plus SERVER_OFFSET.
  enum ComPortCommand : unsigned char {
    CPC_SIGNATURE = 0, CPC_SET_BAUDRATE = 1, CPC_SET_DATASIZE = 2, CPC_SET_PARITY = 3,
    CPC_SET_STOPSIZE = 4, CPC_SET_CONTROL = 5, CPC_NOTIFY_LINESTATE = 6,
    CPC_NOTIFY_MODEMSTATE = 7, CPC_FLOWCONTROL_SUSPEND = 8, CPC_FLOWCONTROL_RESUME = 9,
    CPC_SET_LINESTATE_MASK = 10, CPC_SET_MODEMSTATE_MASK = 11, CPC_PURGE_DATA = 12,
  };
  static constexpr unsigned char SERVER_OFFSET = 100;
  // Bits of NOTIFY-MODEMSTATE.
  static constexpr unsigned char MS_CTS = 0x10, MS_DSR = 0x20, MS_RI = 0x40, MS_CD = 0x80;
  // What the server has told us of its port.
  struct ComPortState {
    bool notified_modem = false;      // a modem state has come
    unsigned char modem_state = 0;    // the last NOTIFY-MODEMSTATE
    unsigned char line_state = 0;     // the last NOTIFY-LINESTATE
    bool suspended = false;           // FLOWCONTROL-SUSPEND until RESUME
    std::uint32_t baud = 0;           // the last speed the server said it set
    std::uint32_t answers = 0;        // answers to our commands (SET-*, PURGE), counted
  };
  // Our side agrees to COM-PORT when the server asks, and reads its subnegotiations.
  void act_as_com_port_client() { com_port_client_ = true; }
  const ComPortState& com_port() const { return com_port_; }
  // What a client asks for as it connects: binary both ways, suppressed go-ahead, and with
  // act_as_com_port_client the COM-PORT option. Answers to these requests are taken as
  // answers, not answered again.
  std::string opening_requests();
  // The wire form of a COM-PORT command with its value (IAC doubled inside).
  static void com_port_command(unsigned char command, std::string_view value, std::string& out);

  // The name given when the host asks for our terminal type. Only printable ASCII is
  // kept, at most MAX_TERMINAL_TYPE characters; an empty result leaves "DUMB".
  void set_terminal_type(std::string_view name);
  const std::string& terminal_type() const { return terminal_type_; }

  // Options in force: "we" are the modem's side, "host" the remote's.
  bool we_binary() const { return ours_[OPT_BINARY]; }
  bool host_binary() const { return theirs_[OPT_BINARY]; }
  bool host_echo() const { return theirs_[OPT_ECHO]; }
  bool host_sga() const { return theirs_[OPT_SGA]; }
  bool we_option(unsigned char opt) const { return ours_[opt]; }
  // A request of ours (opening_requests) the host has not answered yet.
  bool we_asked(unsigned char opt) const { return asked_ours_[opt]; }

  // A host that keeps asking for what we refused gets only this many answers per option,
  // so a confused peer cannot keep the two sides talking for ever.
  static constexpr std::uint8_t MAX_REFUSALS = 2;
  // Nor can one that switches an option on and off without end: each side of each option
  // gets this many answers in a call, after which its requests are not answered. An
  // option the host switches off is still switched off, silently.
  static constexpr std::uint8_t MAX_ANSWERS = 8;
  // Terminal type questions answered in a call. A host walks our list of names (of one)
  // with a few of them; a host that asks without end is looping.
  static constexpr std::uint8_t MAX_TTYPE_ANSWERS = 16;

 private:
  enum class State : std::uint8_t { Data, Iac, Option, Sub, SubIac };
  void negotiate(unsigned char verb, unsigned char opt, std::string& reply);
  void sub_byte(unsigned char c);
  void subnegotiation_done(std::string& reply);
  void send_window_size(std::string& reply) const;
  bool we_accept(unsigned char opt) const {
    return opt == OPT_BINARY || opt == OPT_SGA || opt == OPT_TTYPE || opt == OPT_NAWS ||
           (opt == OPT_COM_PORT && com_port_client_);
  }
  void com_port_notice();
  static bool host_may(unsigned char opt) {
    return opt == OPT_BINARY || opt == OPT_ECHO || opt == OPT_SGA;
  }

  State state_ = State::Data;
  unsigned char verb_ = 0;
  bool after_cr_ = false;
  std::array<bool, 256> ours_{}, theirs_{};
  std::array<std::uint8_t, 256> refused_ours_{}, refused_theirs_{};
  std::array<std::uint8_t, 256> answers_ours_{}, answers_theirs_{};
  std::array<bool, 256> asked_ours_{}, asked_theirs_{};  // our requests awaiting an answer
  // The subnegotiation being read: its option and first byte are all we look at, so
  // nothing of it is kept beyond them however long the host makes it.
  int sub_length_ = 0;
  unsigned char sub_option_ = 0, sub_first_ = 0;
  // A COM-PORT subnegotiation's command and up to four bytes of its value.
  static constexpr int MAX_COM_PORT_VALUE = 4;
  std::array<unsigned char, MAX_COM_PORT_VALUE> sub_value_{};
  bool com_port_client_ = false;
  ComPortState com_port_;
  std::uint8_t ttype_answers_ = 0;
  std::string terminal_type_ = "DUMB";
};

}  // namespace vox
