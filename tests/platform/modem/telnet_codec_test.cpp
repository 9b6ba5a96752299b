// Telnet option negotiation and the byte transforms, without a socket.
#include "platform/modem/telnet_codec.h"

#include <gtest/gtest.h>

#include <ostream>

namespace vox {
namespace {

// Feeds host bytes straight into a TelnetCodec and compares the two strings that decode appends
// to: data meant for the program and reply owed to the host. A table of one-shot conversations
// covers which options are agreed, refused or ignored, and separate tests cover what depends on
// state kept between calls: sequences cut in two, the current terminal type and the limits on
// answers. The last test joins encode to decode, using one codec as sender and another as
// receiver. Wire bytes are built from integer lists, so zero bytes and values above 127 survive in
// the strings.
std::string b(std::initializer_list<int> v) {
  std::string s;
  for (int c : v) s.push_back(static_cast<char>(c));
  return s;
}

constexpr int IAC = 255, WILL = 251, WONT = 252, DO = 253, DONT = 254, SB = 250, SE = 240;
constexpr int BINARY = 0, ECHO = 1, SGA = 3, STATUS = 5, TTYPE = 24, NAWS = 31, NEW_ENVIRON = 39;
constexpr int IS = 0, SEND = 1;

// The name goes in as it is, with no doubling of 255, so it must not contain that byte.
std::string ttype_is(const std::string& name) { return b({IAC, SB, TTYPE, IS}) + name + b({IAC, SE}); }
const std::string TTYPE_SEND = b({IAC, SB, TTYPE, SEND, IAC, SE});
// Width and height take two bytes each, high byte first: 0, 80 is 80 columns and 0, 24 is 24 rows.
const std::string WINDOW_80_24 = b({IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE});

struct NegotiationCase {
  const char* what;
  std::string from_host;
  // Compared as one whole string, so the order of the answers counts and an extra answer fails the
  // case.
  std::string expected_reply;
  std::string expected_data;
};

// Named by what it shows in test listings, not by its bytes.
void PrintTo(const NegotiationCase& c, std::ostream* os) { *os << c.what; }

class TelnetNegotiationTest : public ::testing::TestWithParam<NegotiationCase> {};

TEST_P(TelnetNegotiationTest, AnswersAsAClientShould) {
  // A new codec for each case: options agreed in one row must not change the answers in the next.
  TelnetCodec codec;
  std::string data, reply;
  codec.decode(GetParam().from_host, data, reply);
  EXPECT_EQ(reply, GetParam().expected_reply) << GetParam().what;
  EXPECT_EQ(data, GetParam().expected_data) << GetParam().what;
}

// Several rows depend on state built up earlier in the same input. Four identical DO requests for
// a refused option get two WONTs, then silence. In the CR NUL row, the final NUL follows a LF, not
// a CR, so it stays as data. The binary row first gets WILL BINARY agreed, after which the NUL
// after CR is kept.
INSTANTIATE_TEST_SUITE_P(
    Table, TelnetNegotiationTest,
    ::testing::Values(
        NegotiationCase{"agrees to echo and go-ahead suppression",
                        b({IAC, WILL, ECHO, IAC, WILL, SGA}), b({IAC, DO, ECHO, IAC, DO, SGA}), ""},
        NegotiationCase{"binary both ways", b({IAC, DO, BINARY, IAC, WILL, BINARY}),
                        b({IAC, WILL, BINARY, IAC, DO, BINARY}), ""},
        NegotiationCase{"refuses what it cannot do",
                        b({IAC, DO, NEW_ENVIRON, IAC, DO, STATUS, IAC, WILL, 99, IAC, DO, ECHO, IAC, WILL, TTYPE}),
                        b({IAC, WONT, NEW_ENVIRON, IAC, WONT, STATUS, IAC, DONT, 99, IAC, WONT, ECHO, IAC,
                           DONT, TTYPE}),
                        ""},
        NegotiationCase{"tells its terminal type and window size",
                        b({IAC, DO, TTYPE}) + TTYPE_SEND + b({IAC, DO, NAWS}) + TTYPE_SEND,
                        b({IAC, WILL, TTYPE}) + ttype_is("DUMB") + b({IAC, WILL, NAWS}) + WINDOW_80_24 +
                            ttype_is("DUMB"),
                        ""},
        NegotiationCase{"no terminal type before it was agreed, nor after DONT",
                        TTYPE_SEND + b({IAC, DO, TTYPE, IAC, DONT, TTYPE}) + TTYPE_SEND,
                        b({IAC, WILL, TTYPE, IAC, WONT, TTYPE}), ""},
        NegotiationCase{"a terminal type sent to us, or another subnegotiation, is not answered",
                        b({IAC, DO, TTYPE, IAC, SB, TTYPE, IS, 'V', 'T', IAC, SE, IAC, SB, NAWS, SEND, IAC, SE,
                           IAC, SB, TTYPE, IAC, SE, IAC, SB, IAC, SE}),
                        b({IAC, WILL, TTYPE}), ""},
        NegotiationCase{"does not confirm what already holds",
                        b({IAC, WILL, ECHO, IAC, WILL, ECHO, IAC, WILL, ECHO}), b({IAC, DO, ECHO}), ""},
        NegotiationCase{"a refusal is not repeated for ever",
                        b({IAC, DO, NEW_ENVIRON, IAC, DO, NEW_ENVIRON, IAC, DO, NEW_ENVIRON, IAC, DO, NEW_ENVIRON}),
                        b({IAC, WONT, NEW_ENVIRON, IAC, WONT, NEW_ENVIRON}), ""},
        NegotiationCase{"an option switched off is acknowledged once",
                        b({IAC, WILL, SGA, IAC, WONT, SGA, IAC, WONT, SGA}), b({IAC, DO, SGA, IAC, DONT, SGA}), ""},
        NegotiationCase{"WONT and DONT for what is off need no answer", b({IAC, WONT, ECHO, IAC, DONT, BINARY}), "", ""},
        NegotiationCase{"subnegotiation is skipped, IAC inside it too",
                        b({'a', IAC, SB, TTYPE, 1, IAC, IAC, 'x', IAC, SE, 'b'}), "", "ab"},
        NegotiationCase{"other commands carry nothing", b({'a', IAC, 241, IAC, 249, 'b'}), "", "ab"},
        NegotiationCase{"IAC IAC is one 255", b({IAC, IAC, 'z'}), "", b({255, 'z'})},
        NegotiationCase{"CR NUL is CR outside binary mode", b({'a', '\r', 0, 'b', '\r', '\n', 0}), "",
                        b({'a', '\r', 'b', '\r', '\n', 0})},
        NegotiationCase{"in binary mode NUL after CR is data", b({IAC, WILL, BINARY, '\r', 0}),
                        b({IAC, DO, BINARY}), b({'\r', 0})}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, and must differ within the
      // suite, so two descriptions that differ only in punctuation would clash.
      std::string n;
      // The cast matters because isalnum is undefined for negative values, which a plain char can
      // hold.
      for (char c : std::string(info.param.what)) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

TEST(TelnetCodecTest, SequencesSplitAcrossReadsStillDecode) {
  const std::string wire = b({'x', IAC, WILL, ECHO, IAC, IAC, '\r', 0, IAC, SB, 24, IAC, SE, 'y'});
  // Both pieces are non-empty at every cut. The wire is 14 bytes long, so cuts run from 1 to 13:
  // cut 5 parts the two bytes of IAC IAC, and cut 7 parts CR from its NUL. The codec has to
  // remember such a half-read sequence until the next call.
  for (std::size_t cut = 1; cut < wire.size(); ++cut) {
    TelnetCodec codec;
    std::string data, reply;
    codec.decode(wire.substr(0, cut), data, reply);
    codec.decode(wire.substr(cut), data, reply);
    EXPECT_EQ(data, b({'x', 255, '\r', 'y'})) << "cut at " << cut;
    EXPECT_EQ(reply, b({IAC, DO, ECHO})) << "cut at " << cut;
  }
}

TEST(TelnetCodecTest, TerminalTypeQuestionSplitAcrossReadsIsAnswered) {
  // The x and y on either side of the question show that the decoder returns to plain data after
  // each command, wherever the cut falls.
  const std::string wire = b({IAC, DO, TTYPE, 'x'}) + TTYPE_SEND + "y";
  for (std::size_t cut = 1; cut < wire.size(); ++cut) {
    TelnetCodec codec;
    std::string data, reply;
    codec.decode(wire.substr(0, cut), data, reply);
    codec.decode(wire.substr(cut), data, reply);
    EXPECT_EQ(data, "xy") << "cut at " << cut;
    EXPECT_EQ(reply, b({IAC, WILL, TTYPE}) + ttype_is("DUMB")) << "cut at " << cut;
  }
}

TEST(TelnetCodecTest, EachQuestionGetsTheNameInForceThen) {
  struct Case {
    std::string given, told;
  };
  const Case cases[] = {
      {"ANSI", "ANSI"},
      {"", "DUMB"},
      {"\x1b[2J\xff\r\n", "[2J"},  // only printable ASCII can reach the host
      {std::string(100, 'V'), std::string(40, 'V')},  // the longest a host must take
  };
  TelnetCodec codec;
  std::string data, reply;
  codec.decode(b({IAC, DO, TTYPE}), data, reply);
  for (const Case& c : cases) {
    codec.set_terminal_type(c.given);
    reply.clear();
    codec.decode(TTYPE_SEND, data, reply);
    EXPECT_EQ(reply, ttype_is(c.told)) << c.told;
  }
  EXPECT_EQ(data, "");
}

// A host that loops on one negotiation: its answers stop, and what it last asked is not
// half-granted. Fed in one go and byte by byte, since a flood arrives in any pieces.
TEST(TelnetCodecTest, NegotiationLoopsRunOutOfAnswers) {
  struct Case {
    const char* what;
    std::string cycle;
    std::string answers;  // everything the whole flood gets
  };
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // Eight answers to each side of an option: four cycles of on and off.
  const int cycles = 4;
  const Case cases[] = {
      {"DO and DONT binary", b({IAC, DO, BINARY, IAC, DONT, BINARY}),
       repeat(b({IAC, WILL, BINARY, IAC, WONT, BINARY}), cycles)},
      {"DO and DONT window size", b({IAC, DO, NAWS, IAC, DONT, NAWS}),
       repeat(b({IAC, WILL, NAWS}) + WINDOW_80_24 + b({IAC, WONT, NAWS}), cycles)},
      {"WILL and WONT echo", b({IAC, WILL, ECHO, IAC, WONT, ECHO}),
       repeat(b({IAC, DO, ECHO, IAC, DONT, ECHO}), cycles)},
  };
  for (const Case& c : cases) {
    for (bool bytewise : {false, true}) {
      TelnetCodec codec;
      std::string data, reply;
      // The cycle's first half once more: a request to switch the option on.
      const std::string flood = repeat(c.cycle, 1000) + c.cycle.substr(0, 3);
      if (bytewise)
        for (char ch : flood) codec.decode(std::string_view(&ch, 1), data, reply);
      else
        codec.decode(flood, data, reply);
      EXPECT_EQ(reply, c.answers) << c.what;
      const auto opt = static_cast<unsigned char>(c.cycle[2]);
      const bool on = static_cast<unsigned char>(c.cycle[1]) == DO ? codec.we_option(opt) : codec.host_echo();
      EXPECT_FALSE(on) << c.what;
      EXPECT_EQ(data, "") << c.what;
    }
  }
  // The questions of the terminal type have their own budget.
  TelnetCodec codec;
  std::string data, reply;
  codec.decode(b({IAC, DO, TTYPE}) + repeat(TTYPE_SEND, 1000), data, reply);
  EXPECT_EQ(reply, b({IAC, WILL, TTYPE}) + repeat(ttype_is("DUMB"), 16));
}

TEST(TelnetCodecTest, EncodingIsUndoneByDecoding) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // Adds the CR cases that the run of 256 values lacks: CR before CR, CR before LF, and CR as the
  // very last byte.
  all += "\r\r\n\r";
  TelnetCodec sender, receiver;
  std::string wire, data, reply;
  sender.encode(all, wire);
  receiver.decode(wire, data, reply);
  EXPECT_EQ(data, all);
  // An empty reply shows that the 255 in the data was not taken for the start of a command.
  EXPECT_EQ(reply, "");
  // A CR at the end of one write and the LF at the start of the next read back as CR LF.
  wire.clear();
  // The codecs are not reset, and the previous round ended in a lone CR, so anything still held
  // back from it would show up in this comparison.
  data.clear();
  sender.encode("a\r", wire);
  sender.encode("\nb", wire);
  receiver.decode(wire, data, reply);
  EXPECT_EQ(data, "a\r\nb");
}

}  // namespace
}  // namespace vox

namespace vox {
namespace {

constexpr int COM_PORT = 44;

// The client of a remote serial port: its opening requests, answers to them taken without
// a second answer, the server's notices kept, and nothing of them in the data.
TEST(TelnetComPortClient, OpensAndReadsTheServersNotices) {
  TelnetCodec codec;
  codec.act_as_com_port_client();
  EXPECT_EQ(codec.opening_requests(),
            b({IAC, WILL, BINARY, IAC, DO, BINARY, IAC, WILL, SGA, IAC, DO, SGA, IAC, WILL, COM_PORT}));
  EXPECT_TRUE(codec.we_asked(COM_PORT));
  std::string data, reply;
  // The server agrees (and asks for binary itself, which we already asked for), with data
  // and its notices between: modem state, a suspend, a speed, a 255 in the data.
  codec.decode(b({IAC, DO, BINARY, IAC, WILL, BINARY, IAC, DO, SGA, IAC, WILL, SGA, IAC, DO, COM_PORT}) + "ab" +
                   b({IAC, SB, COM_PORT, 107, 0xB0, IAC, SE}) + "c" + b({IAC, IAC}) +
                   b({IAC, SB, COM_PORT, 108, IAC, SE}) +
                   b({IAC, SB, COM_PORT, 101, 0, 0, 0xE1, 0, IAC, SE, IAC, SB, COM_PORT, 102, 7, IAC, SE}) + std::string("\r\0", 2),
               data, reply);
  EXPECT_EQ(reply, "");
  EXPECT_EQ(data, std::string("abc\xff\r\0", 6));
  EXPECT_FALSE(codec.we_asked(COM_PORT));
  EXPECT_TRUE(codec.we_option(COM_PORT) && codec.we_binary() && codec.host_binary());
  const TelnetCodec::ComPortState& c = codec.com_port();
  EXPECT_TRUE(c.notified_modem);
  EXPECT_EQ(c.modem_state, 0xB0);  // CD, DSR, CTS
  EXPECT_TRUE(c.suspended);
  EXPECT_EQ(c.baud, 57600u);
  EXPECT_EQ(c.answers, 2u);
  // A modem state split across reads, a 255 doubled inside it, and the resume.
  data.clear();
  codec.decode(b({IAC, SB, COM_PORT, 107}), data, reply);
  codec.decode(b({IAC, IAC, IAC, SE, IAC, SB, COM_PORT, 109, IAC, SE}), data, reply);
  EXPECT_EQ(data, "");
  EXPECT_EQ(c.modem_state, 0xFF);
  EXPECT_FALSE(c.suspended);
  // Malformed notices change nothing: a modem state with two bytes, a speed of five.
  codec.decode(b({IAC, SB, COM_PORT, 107, 1, 2, IAC, SE, IAC, SB, COM_PORT, 101, 1, 2, 3, 4, 5, IAC, SE}), data,
               reply);
  EXPECT_EQ(c.modem_state, 0xFF);
  EXPECT_EQ(c.baud, 57600u);
}

TEST(TelnetComPortClient, RefusalIsTakenAndAPlainCodecStillRefusesTheOption) {
  TelnetCodec client;
  client.act_as_com_port_client();
  client.opening_requests();
  std::string data, reply;
  client.decode(b({IAC, DONT, COM_PORT}), data, reply);
  EXPECT_EQ(reply, "");
  EXPECT_FALSE(client.we_asked(COM_PORT) || client.we_option(COM_PORT));
  // The modem's own codec is no COM-PORT client: a server's notices there are ignored.
  TelnetCodec modem;
  modem.decode(b({IAC, DO, COM_PORT, IAC, SB, COM_PORT, 107, 0xB0, IAC, SE}), data, reply);
  EXPECT_EQ(reply, b({IAC, WONT, COM_PORT}));
  EXPECT_FALSE(modem.com_port().notified_modem);
}

TEST(TelnetComPortClient, CommandsDoubleIacInTheirValue) {
  std::string out;
  TelnetCodec::com_port_command(TelnetCodec::CPC_SET_BAUDRATE, std::string("\x00\x00\xff\x01", 4), out);
  EXPECT_EQ(out, b({IAC, SB, COM_PORT, 1, 0, 0, 255, 255, 1, IAC, SE}));
}

}  // namespace
}  // namespace vox
