// Command mode without a call: echo, editing, several commands on a line, result forms.
#include "platform/base/errors.h"
#include "platform/modem/modem_harness.h"

namespace vox::test {
namespace {

struct CommandCase {
  const char* what;
  // All strings of a case go to the same modem, so settings made by one (echo, result form,
  // registers) hold for the next.
  std::vector<std::string> sends;  // written one after another
  std::string expected;            // everything the modem gives back
};

// Named by what it shows in test listings, not by its bytes.
inline void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.what; }


class ModemCommandTest : public ModemHarness, public ::testing::WithParamInterface<CommandCase> {};

// Output is compared whole after the last send, so a stray or missing byte fails the case as
// surely as a wrong result.
TEST_P(ModemCommandTest, Answers) {
  for (const std::string& s : GetParam().sends) send(s);
  collect();
  EXPECT_EQ(output_, GetParam().expected) << GetParam().what;
}

// The verbose form, with CR LF on both sides. After V0 a result is a digit and a CR alone, so OK
// becomes "0\r".
const std::string OK = "\r\nOK\r\n", ERROR = "\r\nERROR\r\n";

// Expected text is the echo followed by the result. Echo happens as bytes arrive, before the line
// runs: "ATE0\r" is still echoed, the line after it is not. Commands run left to right and earlier
// ones stick: in "ATE0 Y1" the Y1 gives ERROR, yet the next AT is unechoed because E0 took effect.
// Register reads print three digits, so S12=20 reads back as 020. S3=33 makes '!' the line end
// within its own reply: the echoed CR is followed by "!\nOK!\n". A/ runs without waiting for a
// line end.
INSTANTIATE_TEST_SUITE_P(
    Table, ModemCommandTest,
    ::testing::Values(
        CommandCase{"bare AT", {"AT\r"}, "AT\r" + OK},
        CommandCase{"lower and mixed case", {"at\r", "aT\r"}, "at\r" + OK + "aT\r" + OK},
        CommandCase{"typed a byte at a time", {"A", "T", "\r"}, "AT\r" + OK},
        CommandCase{"noise before AT is echoed and skipped", {"xyAAT\r"}, "xyAAT\r" + OK},
        CommandCase{"CR without AT does nothing", {"\r", "A\r"}, "\rA\r"},
        CommandCase{"LF of a CR LF line end is swallowed", {"AT\r\n"}, "AT\r" + OK},
        CommandCase{"echo off", {"ATE0\r", "AT\r"}, "ATE0\r" + OK + OK},
        CommandCase{"echo back on", {"ATE0\r", "ATE1\r", "AT\r"}, "ATE0\r" + OK + OK + "AT\r" + OK},
        CommandCase{"numeric results", {"ATV0\r", "ATX\r", "ATQ\r"}, "ATV0\r0\rATX\r0\rATQ\r0\r"},
        CommandCase{"quiet", {"ATQ1\r", "ATE0\r", "AT\r", "ATQ0\r"}, "ATQ1\rATE0\r" + OK},
        CommandCase{"several commands on one line", {"ATE1 V1Q0 X4&C1&D2\r"}, "ATE1 V1Q0 X4&C1&D2\r" + OK},
        CommandCase{"a bad command spoils the line", {"ATE0 Y1\r", "AT\r"}, "ATE0 Y1\r" + ERROR + OK},
        CommandCase{"bad argument", {"ATE2\r"}, "ATE2\r" + ERROR},
        CommandCase{"backspace edits", {"ATY\bE0\r"}, "ATY\bE0\r" + OK},
        CommandCase{"backspace over T needs a new T", {"AT\b\bAT\r"}, "AT\b\bAT\r" + OK},
        CommandCase{"DEL edits too", {"ATYY\x7f\x7f\r"}, "ATYY\x7f\x7f\r" + OK},
        CommandCase{"S register set and read", {"ATS12=20S12?\r"}, "ATS12=20S12?\r\r\n020\r\n" + OK},
        CommandCase{"S register default", {"ATS2?S7?\r"}, "ATS2?S7?\r\r\n043\r\n\r\n030\r\n" + OK},
        CommandCase{"S register out of range", {"ATS12=256\r", "ATS100=1\r"},
                    "ATS12=256\r" + ERROR + "ATS100=1\r" + ERROR},
        CommandCase{"AT&F restores defaults", {"ATS12=7E0\r", "AT&F\r", "ATS12?\r"},
                    "ATS12=7E0\r" + OK + OK + "ATS12?\r\r\n050\r\n" + OK},
        CommandCase{"ATZ resets, ignores the rest", {"ATE0V0\r", "ATZE0\r", "AT\r"},
                    "ATE0V0\r0\r" + OK + "AT\r" + OK},
        CommandCase{"A/ repeats the last line", {"ATS12?\r", "A/"},
                    "ATS12?\r\r\n050\r\n" + OK + "A/\r\n050\r\n" + OK},
        CommandCase{"ATI identifies", {"ATI\r"},
                    "ATI\r\r\nVOXLINE III built-in modem: telnet and TCP dialling\r\n" + OK},
        CommandCase{"ATA cannot answer", {"ATA\r"}, "ATA\r" + ERROR},
        CommandCase{"ATO without a call", {"ATO\r"}, "ATO\r\r\nNO CARRIER\r\n"},
        CommandCase{"ATH0 without a call", {"ATH0\r", "ATH\r"}, "ATH0\r" + OK + "ATH\r" + OK},
        CommandCase{"S3 changes the line end at once", {"ATS3=33\r", "AT!"}, "ATS3=33\r!\nOK!\nAT!!\nOK!\n"},
        CommandCase{"overlong line", {"AT" + std::string(300, 'E') + "\r"}, "AT" + std::string(300, 'E') + "\r" + ERROR},
        CommandCase{"dial without a number", {"ATDT\r"}, "ATDT\r" + ERROR},
        CommandCase{"digits with no phone book", {"ATDT555-1234\r"}, "ATDT555-1234\r\r\nNO CARRIER\r\n"},
        CommandCase{"bad port", {"ATDT127.0.0.1:0\r", "ATDThost:99999\r"},
                    "ATDT127.0.0.1:0\r" + ERROR + "ATDThost:99999\r" + ERROR}),
    [](const auto& info) {
      std::string n;
      // Test names may hold just letters, digits and underscores, so "bare AT" becomes "bare_AT".
      // Two descriptions that differ in punctuation alone would give the same name, which gtest
      // rejects. The cast matters because isalnum is undefined for negative char values.
      for (char c : std::string(info.param.what)) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

TEST_F(ModemHarness, SevenBitLineMasksWhatTheModemSays) {
  OpenSpec s = spec_8n1();
  s.data_bits = 7;
  s.parity = 'E';
  modem_.open(s);
  // 0xC5 is 0x45 plus the top bit, so masking to seven bits leaves 'E' and the modem sees a plain
  // ATE.
  send("AT\xC5\r");  // 'E' with the high bit: a 7-bit line drops it on the way in and out
  collect();
  EXPECT_EQ(output_, "ATE\r" + OK);
}

TEST_F(ModemHarness, CloseResetsTheModem) {
  send("ATE0V0S12=10\r");
  modem_.close();
  EXPECT_FALSE(modem_.is_open());
  // Closing leaves nothing pending, so no reply to the first line can turn up in the output
  // checked below.
  EXPECT_EQ(modem_.pending(), 0u);
  modem_.open(spec_8n1());
  send("ATS12?\r");
  collect();
  // One reply shows three resets: the echo is back after E0, OK is a word again after V0, and S12
  // reads 050 instead of 010.
  EXPECT_EQ(output_, "ATS12?\r\r\n050\r\n" + OK);
}

TEST_F(ModemHarness, ClosedLineRefusesWrites) {
  modem_.close();
  // The error must reach the caller as DeviceError; bytes written to a closed line are not
  // silently dropped.
  EXPECT_THROW(send("AT\r"), DeviceError);
}

}  // namespace
}  // namespace vox::test
