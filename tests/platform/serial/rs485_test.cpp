// What the program asks an RS-485 driver for, from what the driver had.
#include "platform/serial/rs485.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace vox {
namespace {

serial_rs485 with(unsigned flags, unsigned before = 0, unsigned after = 0) {
  serial_rs485 r{};
  r.flags = flags;
  r.delay_rts_before_send = before;
  r.delay_rts_after_send = after;
  return r;
}

TEST(Rs485Request, OnWithRtsWhileSendingTheDelaysAskedAndTheDriversOtherSettingsKept) {
  struct Case {
    const char* name;
    serial_rs485 current;
    Rs485Options options;
    unsigned flags, before, after;
  } cases[] = {
      {"from off, no delays", with(0), {0, 0}, 0x3, 0, 0},
      {"the delays asked for replace the driver's", with(0, 50, 50), {2, 5}, 0x3, 2, 5},
      // RTS low while sending (an inverted transceiver wiring) is turned to high.
      {"RTS after send cleared", with(0x5), {0, 1}, 0x3, 0, 1},
      {"the receiver off while sending", with(0x11), {0, 0}, 0x3, 0, 0},
      // Bus termination and addressing are the board's: kept.
      {"termination kept", with(0x20), {1, 1}, 0x23, 1, 1},
      {"addressing kept", with(0x1c0 | 0x1), {0, 0}, 0x1c3, 0, 0},
  };
  for (const Case& c : cases) {
    serial_rs485 current = c.current;
    current.addr_recv = 7;
    const serial_rs485 r = rs485_request(current, c.options);
    EXPECT_EQ(r.flags, c.flags) << c.name;
    EXPECT_EQ(r.delay_rts_before_send, c.before) << c.name;
    EXPECT_EQ(r.delay_rts_after_send, c.after) << c.name;
    EXPECT_EQ(r.addr_recv, 7) << c.name;
  }
}

TEST(Rs485Request, NoModeIsTheDriversUnknownRequestOrRefusalOnly) {
  EXPECT_TRUE(no_rs485_mode(ENOTTY));
  EXPECT_TRUE(no_rs485_mode(EINVAL));
  EXPECT_FALSE(no_rs485_mode(EIO));
  EXPECT_FALSE(no_rs485_mode(EPERM));
}

}  // namespace
}  // namespace vox
