#include "platform/serial/open_spec.h"

#include <gtest/gtest.h>

#include "platform/base/errors.h"

namespace vox {
namespace {

OpenSpec make(int port, int speed, char parity, int data, int stop) {
  OpenSpec s;
  s.port = port;
  s.speed = speed;
  s.parity = parity;
  s.data_bits = data;
  s.stop_bits = stop;
  return s;
}

struct GoodCase {
  const char* text;
  OpenSpec want;
};

OpenSpec with(OpenSpec s, void (*change)(OpenSpec&)) {
  change(s);
  return s;
}

TEST(OpenSpecTest, ParsesEveryFieldAndOptionWord) {
  const OpenSpec base = make(1, 300, 'E', 7, 1);
  const GoodCase cases[] = {
      {"COM1:300,E,7,1", base},
      {"com2:300,e,7,1", with(base, [](OpenSpec& s) { s.port = 2; })},
      {"Com1:19200,N,8,2", make(1, 19200, 'N', 8, 2)},
      {"COM1:75,O,5,1", make(1, 75, 'O', 5, 1)},
      {"COM1:1800,M,6,1", make(1, 1800, 'M', 6, 1)},
      {"COM1:110,S,4,2", make(1, 110, 'S', 4, 2)},
      {"COM2:9600,n,8,1", make(2, 9600, 'N', 8, 1)},
      // Numbers printed with a leading blank, and blanks around any field or word.
      {"COM1: 300, E , 7 ,1 ", base},
      {"COM1:0300,E,7,1", base},
      // CS, DS alone mean "do not check"; the usual init string.
      {"COM1:300,E,7,1,CS,DS", with(base, [](OpenSpec& s) { s.cts_ms = 0, s.dsr_ms = 0; })},
      {"COM1:300,E,7,1,cs500,ds0,cd2000",
       with(base, [](OpenSpec& s) { s.cts_ms = 500, s.dsr_ms = 0, s.cd_ms = 2000; })},
      {"COM1:300,E,7,1,CS 250", with(base, [](OpenSpec& s) { s.cts_ms = 250; })},
      {"COM1:300,E,7,1,CD", base},
      {"COM1:300,E,7,1,CS65535", with(base, [](OpenSpec& s) { s.cts_ms = 65535; })},
      // RS drops RTS and the CTS wait, unless a CS word says otherwise, in either order.
      {"COM1:300,E,7,1,RS", with(base, [](OpenSpec& s) { s.raise_rts = false, s.cts_ms = 0; })},
      {"COM1:300,E,7,1,rs,CS300", with(base, [](OpenSpec& s) { s.raise_rts = false, s.cts_ms = 300; })},
      {"COM1:300,E,7,1,CS300,RS", with(base, [](OpenSpec& s) { s.raise_rts = false, s.cts_ms = 300; })},
      {"COM1:300,E,7,1,RS,DS", with(base, [](OpenSpec& s) { s.raise_rts = false, s.cts_ms = 0, s.dsr_ms = 0; })},
      {"COM1:300,E,7,1,lf,Pe",
       with(base, [](OpenSpec& s) { s.lf_after_cr = true, s.report_parity = true; })},
      // A repeated word: the last one counts.
      {"COM1:300,E,7,1,CS100,CS200", with(base, [](OpenSpec& s) { s.cts_ms = 200; })},
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_open_spec(c.text), c.want);
  }
}

TEST(OpenSpecTest, RejectsMalformedTextAndUnsupportedValuesAsBadFileName) {
  const char* bad[] = {
      "",
      "COM1:",
      "COM3:300,E,7,1",
      "COM0:300,E,7,1",
      "LPT1:300,E,7,1",
      "COM1300,E,7,1",
      " COM1:300,E,7,1",   // the port name starts the text
      "COM 1:300,E,7,1",
      "COM1:300,E,7",      // a field missing
      "COM1:300,E",
      "COM1:,E,7,1",       // an empty field
      "COM1:300,,7,1",
      "COM1:300,E,,1",
      "COM1:300,E,7,",
      "COM1:0,E,7,1",      // unsupported values
      "COM1:000,E,7,1",
      "COM1:4000001,E,7,1",
      "COM1:2147483648,E,7,1",
      "COM1:3 00,E,7,1",   // blanks inside a number
      "COM1:+300,E,7,1",
      "COM1:-300,E,7,1",
      "COM1:300.0,E,7,1",
      "COM1:99999999999999999999,E,7,1",
      "COM1:300,X,7,1",
      "COM1:300,EE,7,1",
      "COM1:300,E,3,1",
      "COM1:300,E,9,1",
      "COM1:300,E,7,0",
      "COM1:300,E,7,3",
      "COM1:300,E,7,1.5",
      "COM1:300,E,7,1,",   // empty option words
      "COM1:300,E,7,1,,CS",
      "COM1:300,E,7,1,CS,,DS",
      "COM1:300,E,7,1, ",
      "COM1:300,E,7,1,XX", // unknown or damaged words
      "COM1:300,E,7,1,C",
      "COM1:300,E,7,1,RS1",
      "COM1:300,E,7,1,LF0",
      "COM1:300,E,7,1,CSX",
      "COM1:300,E,7,1,CS-1",
      "COM1:300,E,7,1,CS65536",
      "COM1:300,E,7,1,C S",
      "COM1:300,E,7,1,CDROM",
      "COM1:300,E,7,1\n",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    try {
      parse_open_spec(text);
      ADD_FAILURE() << "accepted";
    } catch (const DeviceError& e) {
      EXPECT_EQ(e.code(), ERR_BAD_FILE_NAME);
    }
  }
}

TEST(OpenSpecTest, TakesAnySpeedFromOneToTheLimit) {
  // The device decides at open whether it can run at a speed; the text only has to be one.
  const std::pair<const char*, int> cases[] = {
      {"COM1:38400,N,8,1", 38400},     {"COM1:57600,N,8,1", 57600},     {"COM1:115200,N,8,1", 115200},
      {"COM1:230400,N,8,1", 230400},   {"COM1:460800,N,8,1", 460800},   {"COM1:921600,N,8,1", 921600},
      {"COM1:250000,N,8,1", 250000},   {"COM1:1000000,N,8,1", 1000000}, {"COM1:3000000,N,8,1", 3000000},
      {"COM1:4000000,N,8,1", 4000000}, {"COM1:301,N,8,1", 301},         {"COM1:1,N,8,1", 1},
      {"COM1: 115200 ,N,8,1", 115200}, {"COM1:0115200,N,8,1", 115200},
  };
  for (auto [text, speed] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_open_spec(text), make(1, speed, 'N', 8, 1));
  }
}

TEST(OpenSpecTest, EmbeddedNulIsRejected) {
  using namespace std::string_view_literals;
  EXPECT_THROW(parse_open_spec("COM1:300,E,7,1\0,CS"sv), DeviceError);
  EXPECT_THROW(parse_open_spec("COM1:3\0"sv "00,E,7,1"sv), DeviceError);
}

}  // namespace
}  // namespace vox
