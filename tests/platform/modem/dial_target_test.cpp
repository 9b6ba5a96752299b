// What a dialled number means, and finding the addresses of a host.
#include "platform/modem/dial_target.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include <ostream>

#include "platform/modem/host_lookup.h"

namespace vox {
namespace {

// Checks the two steps that turn a dialled string into socket addresses. lookup_dial_string gives
// a status and, when that is Ok, a target, taken from the string itself or from a phone book file;
// HostLookup then turns a host and port into addresses. Numeric hosts and names in its hosts file
// are Done as soon as start() returns, while other names leave it Running, and the caller polls
// fd() and calls service() until the state changes. The file-based tests put the process id in
// their scratch file names, so runs side by side do not collide.
struct DialCase {
  std::string number;
  DialStatus status;
  DialTarget target;
};

// Named by the number in test listings, not by its bytes.
void PrintTo(const DialCase& c, std::ostream* os) { *os << (c.number.empty() ? "(empty)" : c.number); }

class DialStringTest : public ::testing::TestWithParam<DialCase> {};

TEST_P(DialStringTest, Parses) {
  DialLookup got = lookup_dial_string(GetParam().number, "");
  EXPECT_EQ(got.status, GetParam().status) << GetParam().number;
  // The target is compared only for Ok, so the {} in the other rows is filler and promises nothing
  // about a failed lookup.
  if (got.status == DialStatus::Ok) {
    EXPECT_EQ(got.target, GetParam().target) << GetParam().number;
  }
}

// Ports run from 1 to 65535, and 23 is used when none is given. Brackets part an IPv6 address from
// its port: "[::1]:2323" has port 2323, but the bare "fe80::1" is all host. Digits with phone
// punctuation go to the phone book, while punctuation with no digit is malformed.
INSTANTIATE_TEST_SUITE_P(
    Table, DialStringTest,
    ::testing::Values(DialCase{"bbs.example.org", DialStatus::Ok, {"bbs.example.org", 23, false}},
                      DialCase{" bbs.example.org:2323 ", DialStatus::Ok, {"bbs.example.org", 2323, false}},
                      DialCase{"my-host:65535", DialStatus::Ok, {"my-host", 65535, false}},
                      DialCase{"10.0.0.1", DialStatus::Ok, {"10.0.0.1", 23, false}},
                      DialCase{"RAW:10.0.0.1:7", DialStatus::Ok, {"10.0.0.1", 7, true}},
                      DialCase{"raw: host", DialStatus::Ok, {"host", 23, true}},
                      DialCase{"[::1]:2323", DialStatus::Ok, {"::1", 2323, false}},
                      DialCase{"[::1]", DialStatus::Ok, {"::1", 23, false}},
                      DialCase{"fe80::1", DialStatus::Ok, {"fe80::1", 23, false}},
                      DialCase{"555-1234", DialStatus::NotInPhoneBook, {}},
                      DialCase{"(555) 12,34", DialStatus::NotInPhoneBook, {}},
                      DialCase{"", DialStatus::Malformed, {}},
                      DialCase{"raw:", DialStatus::Malformed, {}},
                      DialCase{":23", DialStatus::Malformed, {}},
                      DialCase{"host:", DialStatus::Malformed, {}},
                      DialCase{"host:0", DialStatus::Malformed, {}},
                      DialCase{"host:65536", DialStatus::Malformed, {}},
                      DialCase{"host:2x", DialStatus::Malformed, {}},
                      DialCase{"[::1", DialStatus::Malformed, {}},
                      DialCase{"[::1]x", DialStatus::Malformed, {}},
                      DialCase{"ho\x01st", DialStatus::Malformed, {}},
                      DialCase{"- --- --- ----", DialStatus::Malformed, {}},
                      DialCase{"...", DialStatus::Malformed, {}}));

TEST(PhoneBookTest, LooksUpDigitsWhateverTheirPunctuation) {
  const std::string path = "/tmp/voxline_phonebook_test_" + std::to_string(::getpid());
  // The lines without a usable entry stand before 5550199, so finding that number shows they are
  // skipped and do not end the reading.
  std::ofstream(path) << "; comment\n# comment\n\n 1-800-555-0100 = bbs.example.org:2323\n"
                         "no equals here\n= lost\n5550199=raw:10.0.0.2:9\n";
  // Both spellings come down to the digits 18005550100, which is why they match.
  EXPECT_EQ(lookup_dial_string("1 (800) 555-0100", path).target,
            (DialTarget{"bbs.example.org", 2323, false}));
  EXPECT_EQ(lookup_dial_string("555-0199", path).target, (DialTarget{"10.0.0.2", 9, true}));
  // The raw prefix on the dialled number carries over to an entry that lacks it, and the entry's
  // port 2323 is kept.
  EXPECT_EQ(lookup_dial_string("raw:18005550100", path).target, (DialTarget{"bbs.example.org", 2323, true}));
  EXPECT_EQ(lookup_dial_string("5550000", path).status, DialStatus::NotInPhoneBook);
  EXPECT_EQ(lookup_dial_string("5550000", path + ".missing").status, DialStatus::NotInPhoneBook);
  std::remove(path.c_str());
}

std::string text_of(const SocketAddress& a) {
  // Starts empty, so a failed conversion yields "" and the comparison fails cleanly.
  char buf[64] = "";
  if (a.addr.ss_family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a.addr).sin_addr, buf, sizeof buf);
  else
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a.addr).sin6_addr, buf, sizeof buf);
  return buf;
}

int port_of(const SocketAddress& a) {
  return a.addr.ss_family == AF_INET ? ntohs(reinterpret_cast<const sockaddr_in&>(a.addr).sin_port)
                                     : ntohs(reinterpret_cast<const sockaddr_in6&>(a.addr).sin6_port);
}

TEST(HostLookupTest, NumericAndHostsFileNamesAnswerAtOnce) {
  const std::string hosts = "/tmp/voxline_hosts_test_" + std::to_string(::getpid());
  // "board" stands on three lines but yields two addresses, as the one that does not parse is
  // dropped.
  std::ofstream(hosts) << "# test\n10.1.2.3  Board.Example  board # alias\n::2 board\nbad-address board\n"
                          "10.9.9.9\tfirst\tTabbed\r\n\n   \n#10.0.0.0 tabbed\n";
  HostLookup lookup(hosts);
  lookup.start("board.example", 2323);
  ASSERT_EQ(lookup.state(), HostLookup::State::Done);
  ASSERT_EQ(lookup.addresses().size(), 1u);
  EXPECT_EQ(text_of(lookup.addresses()[0]), "10.1.2.3");
  EXPECT_EQ(port_of(lookup.addresses()[0]), 2323);
  // Starting again replaces the earlier result: two addresses here, not three.
  lookup.start("BOARD", 23);
  ASSERT_EQ(lookup.addresses().size(), 2u);
  EXPECT_EQ(text_of(lookup.addresses()[1]), "::2");
  lookup.start("tabbed", 23);  // tabs and a CR at the line end separate words as blanks do
  ASSERT_EQ(lookup.addresses().size(), 1u);
  EXPECT_EQ(text_of(lookup.addresses()[0]), "10.9.9.9");
  lookup.start("::1", 7);
  ASSERT_EQ(lookup.state(), HostLookup::State::Done);
  EXPECT_EQ(text_of(lookup.addresses()[0]), "::1");
  EXPECT_EQ(port_of(lookup.addresses()[0]), 7);
  std::remove(hosts.c_str());
}

TEST(HostLookupTest, OtherNamesAreLookedUpBesideTheProgram) {
  // With no hosts file of its own, "localhost" goes to the system's resolver in a child.
  HostLookup lookup("/nonexistent/hosts");
  lookup.start("localhost", 23);
  ASSERT_EQ(lookup.state(), HostLookup::State::Running);
  ASSERT_GE(lookup.fd(), 0);
  // Bounded at 100 waits of up to 100 ms, so a resolver that never answers fails the test after
  // about ten seconds.
  for (int i = 0; i < 100 && lookup.service() == HostLookup::State::Running; ++i) {
    pollfd p{lookup.fd(), POLLIN, 0};
    ::poll(&p, 1, 100);
  }
  ASSERT_EQ(lookup.state(), HostLookup::State::Done);
  ASSERT_FALSE(lookup.addresses().empty());
  const std::string first = text_of(lookup.addresses()[0]);
  // Which loopback address comes first depends on the system's resolver.
  EXPECT_TRUE(first == "127.0.0.1" || first == "::1") << first;
  EXPECT_EQ(port_of(lookup.addresses()[0]), 23);
  EXPECT_EQ(lookup.fd(), -1);
}

TEST(HostLookupTest, CancelEndsTheChild) {
  HostLookup lookup("/nonexistent/hosts");
  lookup.start("localhost", 23);
  // Cancelled before any service() call, so the child's answer has not been collected.
  lookup.cancel();
  EXPECT_EQ(lookup.state(), HostLookup::State::Idle);
  EXPECT_EQ(lookup.fd(), -1);
}

}  // namespace
}  // namespace vox
