// Telnet option negotiation and the byte transforms, without a socket.
#include "platform/modem/telnet_codec.h"

#include <gtest/gtest.h>

#include <ostream>

namespace vox {
namespace {

std::string b(std::initializer_list<int> v) {
  std::string s;
  for (int c : v) s.push_back(static_cast<char>(c));
  return s;
}

constexpr int IAC = 255, WILL = 251, WONT = 252, DO = 253, DONT = 254, SB = 250, SE = 240;
constexpr int BINARY = 0, ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31;

struct NegotiationCase {
  const char* what;
  std::string from_host;
  std::string expected_reply;
  std::string expected_data;
};

// Named by what it shows in test listings, not by its bytes.
void PrintTo(const NegotiationCase& c, std::ostream* os) { *os << c.what; }

class TelnetNegotiationTest : public ::testing::TestWithParam<NegotiationCase> {};

TEST_P(TelnetNegotiationTest, AnswersAsAClientShould) {
  TelnetCodec codec;
  std::string data, reply;
  codec.decode(GetParam().from_host, data, reply);
  EXPECT_EQ(reply, GetParam().expected_reply) << GetParam().what;
  EXPECT_EQ(data, GetParam().expected_data) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TelnetNegotiationTest,
    ::testing::Values(
        NegotiationCase{"agrees to echo and go-ahead suppression",
                        b({IAC, WILL, ECHO, IAC, WILL, SGA}), b({IAC, DO, ECHO, IAC, DO, SGA}), ""},
        NegotiationCase{"binary both ways", b({IAC, DO, BINARY, IAC, WILL, BINARY}),
                        b({IAC, WILL, BINARY, IAC, DO, BINARY}), ""},
        NegotiationCase{"refuses what it cannot do", b({IAC, DO, TTYPE, IAC, DO, NAWS, IAC, WILL, 99, IAC, DO, ECHO}),
                        b({IAC, WONT, TTYPE, IAC, WONT, NAWS, IAC, DONT, 99, IAC, WONT, ECHO}), ""},
        NegotiationCase{"does not confirm what already holds",
                        b({IAC, WILL, ECHO, IAC, WILL, ECHO, IAC, WILL, ECHO}), b({IAC, DO, ECHO}), ""},
        NegotiationCase{"a refusal is not repeated for ever",
                        b({IAC, DO, TTYPE, IAC, DO, TTYPE, IAC, DO, TTYPE, IAC, DO, TTYPE}),
                        b({IAC, WONT, TTYPE, IAC, WONT, TTYPE}), ""},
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
      std::string n;
      for (char c : std::string(info.param.what)) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

TEST(TelnetCodecTest, SequencesSplitAcrossReadsStillDecode) {
  const std::string wire = b({'x', IAC, WILL, ECHO, IAC, IAC, '\r', 0, IAC, SB, 24, IAC, SE, 'y'});
  for (std::size_t cut = 1; cut < wire.size(); ++cut) {
    TelnetCodec codec;
    std::string data, reply;
    codec.decode(wire.substr(0, cut), data, reply);
    codec.decode(wire.substr(cut), data, reply);
    EXPECT_EQ(data, b({'x', 255, '\r', 'y'})) << "cut at " << cut;
    EXPECT_EQ(reply, b({IAC, DO, ECHO})) << "cut at " << cut;
  }
}

TEST(TelnetCodecTest, EncodingIsUndoneByDecoding) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  all += "\r\r\n\r";
  TelnetCodec sender, receiver;
  std::string wire, data, reply;
  sender.encode(all, wire);
  receiver.decode(wire, data, reply);
  EXPECT_EQ(data, all);
  EXPECT_EQ(reply, "");
  // A CR at the end of one write and the LF at the start of the next read back as CR LF.
  wire.clear();
  data.clear();
  sender.encode("a\r", wire);
  sender.encode("\nb", wire);
  receiver.decode(wire, data, reply);
  EXPECT_EQ(data, "a\r\nb");
}

}  // namespace
}  // namespace vox
