#pragma once
// The modem's settings: echo, result code form and the S registers that mean something
// here. ATZ, AT&F and closing the line (unless AT&D0 or AT&D1 says otherwise) return
// them to these values.
#include <array>
#include <cstdint>

namespace vox {

inline constexpr int S_REGISTER_COUNT = 100;
inline constexpr int S_ESCAPE_CHAR = 2, S_CR_CHAR = 3, S_LF_CHAR = 4, S_BS_CHAR = 5,
                     S_CARRIER_WAIT = 7, S_GUARD_TIME = 12;

struct ModemSettings {
  bool echo = true;
  bool verbose = true;
  bool quiet = false;
  // What a drop of DTR (the program closing the line) does: 0 nothing, 1 back to command
  // mode keeping the call, 2 hang up and reset.
  int dtr_mode = 2;
  std::array<std::uint8_t, S_REGISTER_COUNT> s{};

  // carrier_wait_s is the dial timeout the modem was built with (S7).
  void reset(int carrier_wait_s) {
    echo = true;
    verbose = true;
    quiet = false;
    dtr_mode = 2;
    s.fill(0);
    s[S_ESCAPE_CHAR] = '+';
    s[S_CR_CHAR] = '\r';
    s[S_LF_CHAR] = '\n';
    s[S_BS_CHAR] = 8;
    // The timing registers of a telephone modem mean nothing over TCP; they keep their
    // usual values so that ATSn? answers what scripts expect.
    s[6] = 2;
    s[8] = 2;
    s[9] = 6;
    s[10] = 14;
    s[11] = 95;
    s[S_CARRIER_WAIT] = static_cast<std::uint8_t>(carrier_wait_s < 1     ? 1
                                                  : carrier_wait_s > 255 ? 255
                                                                         : carrier_wait_s);
    s[S_GUARD_TIME] = 50;  // in 1/50 s: one second
  }
  // Guard time of the escape in milliseconds.
  int guard_ms() const { return s[S_GUARD_TIME] * 20; }
};

}  // namespace vox
