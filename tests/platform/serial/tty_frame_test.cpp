/*
 * Checks how a parity, data bits, stop bits and speed become termios fields. The tests start from
 * cooked(), which sets many flags that a raw line must not keep, so a result shows what was
 * cleared as well as what was set. Frame checks look at the FRAME bits of c_cflag alone, while the
 * line tests send a parsed spec through line_termios() and look at the other fields and the speeds
 * too. Everything works on termios values in memory, so no device is opened.
 */
#include "platform/serial/tty_frame.h"

#include <gtest/gtest.h>

namespace vox {
namespace {

// Comparing under this mask makes a leftover bit fail as well as a missing one. cooked() has
// PARENB and CSTOPB set, so N,8,1 equals plain CS8 only if both were cleared.
constexpr tcflag_t FRAME = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;

// A termios as a terminal leaves it: cooked, echoing, translating, flow-controlled.
termios cooked() {
  termios t{};
  t.c_iflag = ICRNL | IXON | IXOFF | ISTRIP | BRKINT | IGNPAR | INLCR;
  t.c_oflag = OPOST | ONLCR;
  t.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
  t.c_cflag = CS8 | CSTOPB | PARENB | CRTSCTS;
  cfsetispeed(&t, B38400);
  cfsetospeed(&t, B38400);
  return t;
}

struct FrameCase {
  char parity;
  int data_bits;
  int stop_bits;
  tcflag_t want;
};

TEST(TtyFrameTest, CharacterSizeParityAndStopBits) {
  const FrameCase cases[] = {
      {'N', 8, 1, CS8},
      {'N', 5, 1, CS5},
      {'E', 7, 1, CS7 | PARENB},
      {'O', 7, 2, CS7 | PARENB | PARODD | CSTOPB},
      {'M', 6, 1, CS6 | PARENB | CMSPAR | PARODD},
      {'S', 7, 1, CS7 | PARENB | CMSPAR},
      {'e', 8, 2, CS8 | PARENB | CSTOPB},
      {'m', 7, 1, CS7 | PARENB | CMSPAR | PARODD},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(std::string(1, c.parity) + std::to_string(c.data_bits) + std::to_string(c.stop_bits));
    termios t = cooked();
    set_termios_frame(t, c.parity, c.data_bits, c.stop_bits);
    EXPECT_EQ(t.c_cflag & FRAME, c.want);
    EXPECT_TRUE(t.c_cflag & CRTSCTS);  // other bits are left alone
  }
}

// The table's stop bits are 0 because set_frame_termios() takes none. Two rows show fallbacks: 4
// data bits become CS7 with the parity kept, and the parity letter X gives no parity.
TEST(TtyFrameTest, SetFrameIsEightNoneOneOrKeepsTheParityWithOneStopBit) {
  const FrameCase cases[] = {
      {'N', 8, 0, CS8},
      {'E', 8, 0, CS8},  // 8 bits never carry parity here
      {'E', 7, 0, CS7 | PARENB},
      {'O', 7, 0, CS7 | PARENB | PARODD},
      {'M', 7, 0, CS7 | PARENB | CMSPAR | PARODD},
      {'S', 7, 0, CS7 | PARENB | CMSPAR},
      {'N', 7, 0, CS7},
      {'e', 7, 0, CS7 | PARENB},
      {'E', 6, 0, CS6 | PARENB},
      {'E', 4, 0, CS7 | PARENB},
      {'X', 7, 0, CS7},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(std::string(1, c.parity) + std::to_string(c.data_bits));
    termios t = cooked();  // two stop bits before
    set_frame_termios(t, c.parity, c.data_bits);
    EXPECT_EQ(t.c_cflag & FRAME, c.want);
  }
}

TEST(TtyFrameTest, LineTermiosIsRawLocalAndHangsUpOnClose) {
  OpenSpec spec = parse_open_spec("COM1:1200,E,7,2");
  termios t = line_termios(cooked(), spec);
  // cooked() sets neither INPCK nor PARMRK; they are in the mask to show that they stay off
  // without report_parity.
  EXPECT_EQ(t.c_iflag & (ICRNL | IXON | IXOFF | ISTRIP | BRKINT | IGNPAR | INLCR | INPCK | PARMRK), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(t.c_cflag & (CLOCAL | HUPCL | CREAD), CLOCAL | HUPCL | CREAD);
  EXPECT_EQ(t.c_cflag & FRAME, CS7 | PARENB | CSTOPB);
  EXPECT_EQ(cfgetospeed(&t), B1200);
  EXPECT_EQ(cfgetispeed(&t), B1200);

  // PARMRK marks a byte with a parity error in the input. IGNPAR would drop that byte and ISTRIP
  // would cut its eighth bit, so both must stay off here.
  spec.report_parity = true;
  t = line_termios(cooked(), spec);
  EXPECT_EQ(t.c_iflag & (INPCK | PARMRK | IGNPAR | ISTRIP), INPCK | PARMRK);
}

// B0 doubles as the answer for a speed without a constant, so a caller must not set it as a speed.
TEST(TtyFrameTest, EveryStandardSpeedHasItsConstantAndOthersHaveNone) {
  const std::pair<int, speed_t> speeds[] = {
      {75, B75},         {110, B110},         {150, B150},         {300, B300},         {600, B600},
      {1200, B1200},     {1800, B1800},       {2400, B2400},       {4800, B4800},       {9600, B9600},
      {19200, B19200},   {38400, B38400},     {57600, B57600},     {115200, B115200},   {230400, B230400},
      {460800, B460800}, {921600, B921600},   {1000000, B1000000}, {3000000, B3000000}, {4000000, B4000000},
      {250000, B0},      {31250, B0},         {1, B0},             {19201, B0},
  };
  for (auto [speed, constant] : speeds) EXPECT_EQ(termios_speed(speed), constant) << speed;
}

TEST(TtyFrameTest, ASpeedWithoutAConstantKeepsTheCurrentOneUntilItIsSetByNumber) {
  const OpenSpec spec = parse_open_spec("COM1:250000,N,8,1");
  termios t = line_termios(cooked(), spec);
  EXPECT_EQ(cfgetospeed(&t), B38400);
  // Here the current speed is B0 itself, so the B38400 expected below can't be a kept value:
  // line_termios() has to supply it.
  termios hung = cooked();
  cfsetospeed(&hung, B0);  // B0 would hang the line up
  cfsetispeed(&hung, B0);
  t = line_termios(hung, spec);
  EXPECT_EQ(cfgetospeed(&t), B38400);
  EXPECT_EQ(cfgetispeed(&t), B38400);
}

// For 250000 two percent is 5000, so 245000 and 255000 match and 244999 does not. 115200 has a
// constant, so 115000 fails although it is closer than that.
TEST(TtyFrameTest, SpeedReadBackIsExactForConstantsAndWithinTwoPercentOtherwise) {
  struct Case {
    int asked;
    unsigned got;
    bool matches;
  };
  const Case cases[] = {
      {115200, 115200, true}, {115200, 115000, false}, {9600, 9600, true},
      {250000, 250000, true}, {250000, 245000, true},  {250000, 255000, true},
      {250000, 244999, false}, {250000, 230400, false}, {1000001, 0, false},
      {31250, 31250, true},   {31250, 38400, false},
  };
  for (const Case& c : cases) EXPECT_EQ(speed_matches(c.asked, c.got), c.matches) << c.asked << " " << c.got;
}

TEST(TtyFrameTest, HardwareFlowControlOnlyWhenAsked) {
  const OpenSpec spec = parse_open_spec("COM1:115200,N,8,1");
  EXPECT_EQ(line_termios(cooked(), spec).c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(line_termios(cooked(), spec, true).c_cflag & CRTSCTS, static_cast<tcflag_t>(CRTSCTS));
}

TEST(TtyFrameTest, ComparesSpeedAndFrameSeparately) {
  termios a = line_termios(cooked(), parse_open_spec("COM1:2400,O,7,1"));
  termios b = a;
  EXPECT_TRUE(same_speed(a, b) && same_frame(a, b));
  // The speed is untouched here, so only same_frame() may fail. Below, changing the output speed
  // alone is enough to fail same_speed().
  b.c_cflag = (b.c_cflag & ~(CSIZE | PARENB)) | CS8;  // what a pty does to the format
  EXPECT_TRUE(same_speed(a, b));
  EXPECT_FALSE(same_frame(a, b));
  cfsetospeed(&b, B9600);
  EXPECT_FALSE(same_speed(a, b));
}

}  // namespace
}  // namespace vox
