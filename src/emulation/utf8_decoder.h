#pragma once
// The --charset utf8 filter: received UTF-8 decoded as a stream (a character may arrive
// split across reads) into what the screen shows. ASCII passes through as bytes, controls
// included, so the teletype or the ANSI mode still interprets them; every other character
// becomes one code-page-437 glyph (two for a wide character, none for a combining mark,
// so columns stay where the host counted them). Malformed input (a stray continuation
// byte, a sequence cut off, an overlong form, a surrogate, anything past U+10FFFF) shows
// CP437_STAND_IN once per maximal bad subsequence and the stream goes straight on; the
// C1 controls U+0080-U+009F are dropped.
//
// A sink has text(std::string_view ascii) and glyph(uint8_t cp437).
#include <cstdint>
#include <string_view>

#include "emulation/cp437_map.h"

namespace vox {

class AnsiTerminal;
class Screen;

class Utf8Decoder {
 public:
  template <class Sink>
  void feed(std::string_view bytes, Sink& sink);
  // Ends an unfinished character (the line went quiet or closed): it shows the stand-in.
  template <class Sink>
  void flush(Sink& sink) {
    if (need_) {
      need_ = 0;
      sink.glyph(CP437_STAND_IN);
    }
  }
  bool unfinished() const { return need_ != 0; }

 private:
  template <class Sink>
  void emit(Sink& sink, char32_t ch);
  char32_t cp_ = 0;
  int need_ = 0;  // continuation bytes still to come
  uint8_t low_ = 0x80, high_ = 0xBF;  // the range the next continuation byte must be in
};

template <class Sink>
void Utf8Decoder::emit(Sink& sink, char32_t ch) {
  if (ch < 0xA0) return;  // C1 controls: no meaning on this screen
  int w = display_width(ch);
  if (w == 0) return;
  auto g = cp437_glyph_for(ch);
  uint8_t b = g ? *g : CP437_STAND_IN;
  sink.glyph(b);
  if (w == 2) sink.glyph(g ? ' ' : CP437_STAND_IN);
}

template <class Sink>
void Utf8Decoder::feed(std::string_view bytes, Sink& sink) {
  size_t i = 0, n = bytes.size();
  while (i < n) {
    if (need_ == 0) {
      size_t run = i;
      while (i < n && static_cast<uint8_t>(bytes[i]) < 0x80) ++i;
      if (i > run) sink.text(bytes.substr(run, i - run));
      if (i == n) break;
    }
    auto b = static_cast<uint8_t>(bytes[i]);
    if (need_) {
      if (b >= low_ && b <= high_) {
        cp_ = cp_ << 6 | (b & 0x3F);
        low_ = 0x80;
        high_ = 0xBF;
        ++i;
        if (--need_ == 0) emit(sink, cp_);
        continue;
      }
      // The character was cut off: one stand-in for it, and this byte starts afresh.
      need_ = 0;
      sink.glyph(CP437_STAND_IN);
      continue;
    }
    ++i;
    low_ = 0x80;
    high_ = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need_ = 1;
      cp_ = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need_ = 2;
      cp_ = b & 0x0F;
      if (b == 0xE0) low_ = 0xA0;   // overlong below U+0800
      if (b == 0xED) high_ = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      need_ = 3;
      cp_ = b & 0x07;
      if (b == 0xF0) low_ = 0x90;   // overlong below U+10000
      if (b == 0xF4) high_ = 0x8F;  // past U+10FFFF
    } else {
      sink.glyph(CP437_STAND_IN);  // a stray continuation byte, C0/C1 overlong, F5-FF
    }
  }
}

// Sinks for the two modes: the teletype (ASCII through its rules, glyphs drawn as they
// are) and the ANSI mode.
struct TeletypeSink {
  Screen& screen;
  void text(std::string_view ascii);
  void glyph(uint8_t g);
};

struct AnsiSink {
  AnsiTerminal& terminal;
  void text(std::string_view ascii);
  void glyph(uint8_t g);
};

}  // namespace vox
