#pragma once
// The escape-sequence parser of the ANSI mode: a state machine after the DEC terminal
// model (ground, escape, control sequence, device control and operating-system strings),
// driven by one table of (state, byte) -> (action, next state). It knows nothing of the
// screen: it reports what it recognised to a handler, and an interpreter decides what each
// sequence does.
//
// Everything received is outside input, so the parser is bounded: at most MAX_PARAMS
// parameters each clamped to MAX_PARAM, at most two intermediates, no string content
// buffered at all, and a sequence or string that runs on past its limit is given up so
// that the text after it shows again.
//
// Bytes 128-255 are code-page-437 glyphs, not 8-bit controls: a remote that draws with
// the PC's box characters (0x9B is a cent sign there) must not start control sequences.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vox {

struct Sequence {
  static constexpr int MAX_PARAMS = 16;
  static constexpr int MAX_PARAM = 9999;
  static constexpr int MAX_INTERMEDIATES = 2;

  uint8_t private_marker = 0;  // one of < = > ? leading the parameters, or 0
  uint8_t intermediates[MAX_INTERMEDIATES] = {};
  int intermediate_count = 0;
  int params[MAX_PARAMS] = {};  // -1 where a parameter was left out
  int param_count = 0;

  // Parameter i, or def where it is missing or zero (the usual rule for counts).
  int count(int i, int def = 1) const {
    int v = i < param_count ? params[i] : -1;
    return v <= 0 ? def : v;
  }
  // Parameter i, or def where it is missing (zero kept: selective parameters).
  int value(int i, int def = 0) const {
    int v = i < param_count ? params[i] : -1;
    return v < 0 ? def : v;
  }
  uint8_t intermediate() const { return intermediate_count == 1 ? intermediates[0] : 0; }
};

enum class StringKind : uint8_t { osc, dcs, sos_pm_apc };

class ParserHandler {
 public:
  virtual ~ParserHandler() = default;
  // A run of glyph bytes (0x20-0x7E, 0x80-0xFF) received in ground state.
  virtual void print(const uint8_t* bytes, size_t n) = 0;
  // A C0 control (or DEL) outside a string.
  virtual void execute(uint8_t control) = 0;
  virtual void esc_dispatch(const Sequence& s, uint8_t final) = 0;
  virtual void csi_dispatch(const Sequence& s, uint8_t final) = 0;
  // A string the parser swallowed without keeping its content.
  virtual void string_end(StringKind) {}
};

class EscapeParser {
 public:
  enum State : uint8_t {
    ground,
    escape,
    escape_intermediate,
    csi_entry,
    csi_param,
    csi_intermediate,
    csi_ignore,
    dcs_entry,
    dcs_param,
    dcs_intermediate,
    dcs_passthrough,
    dcs_ignore,
    osc_string,
    sos_pm_apc_string,
    state_count
  };
  // A control sequence longer than this (an endless run of parameter bytes) is dropped.
  static constexpr size_t MAX_SEQUENCE = 256;
  // A string longer than this is given up and the parser returns to ground.
  static constexpr size_t MAX_STRING = 64 * 1024;

  explicit EscapeParser(ParserHandler& handler) : handler_(handler) {}
  void feed(std::string_view bytes);
  void reset();
  State state() const { return state_; }
  // A character decoded outside the parser (from UTF-8). Inside a string it is part of the
  // string and swallowed (true); in the middle of a sequence it cuts the sequence short
  // and is to be shown (false), as in ground.
  bool absorb_glyph();

 private:
  void act(uint8_t action, uint8_t byte);
  void enter(State next);

  ParserHandler& handler_;
  State state_ = ground;
  Sequence seq_;
  int param_index_ = -1;  // the parameter digits go to, or -1 past the limit
  bool too_many_intermediates_ = false;
  size_t length_ = 0;  // bytes since the sequence or string began
};

}  // namespace vox
