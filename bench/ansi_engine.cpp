// Throughput of the ANSI mode's engine alone (parser, interpreter, screen model; no
// rendering, no line): a colour- and cursor-heavy stream fed in 4 KiB reads, beside the
// teletype printing the same bytes. Build and run:
//   g++ -O2 -std=c++20 -Isrc bench/ansi_engine.cpp src/emulation/*.cpp \
//       src/platform/base/screen.cpp -o /tmp/ansi_engine && /tmp/ansi_engine [MiB]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "emulation/ansi_terminal.h"
#include "emulation/utf8_decoder.h"
#include "platform/base/screen.h"

namespace {

// Cursor addressing, colour changes, erases, a scroll region and line drawing, mixed
// with short runs of text and CP437 art bytes: the worst of what full-screen programs
// and art send, with little plain text between the sequences.
std::string stream(size_t bytes, bool utf8) {
  std::mt19937 rng(1);
  std::string s;
  const char* words[] = {"status", "load 0.42", "\xdb\xdb\xb2\xb1\xb0", "\xc9\xcd\xcd\xbb", "ok",
                         "the quick brown fox"};
  const char* words8[] = {"status", "load 0.42", "\xe2\x96\x88\xe2\x96\x93\xe2\x96\x92",
                          "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97", "ok", "the quick brown fox"};
  char buf[64];
  while (s.size() < bytes) {
    std::snprintf(buf, sizeof buf, "\x1b[%u;%uH", 1 + static_cast<unsigned>(rng() % 24),
                  1 + static_cast<unsigned>(rng() % 80));
    s += buf;
    std::snprintf(buf, sizeof buf, "\x1b[%u;%u;%um", static_cast<unsigned>(rng() % 2),
                  30 + static_cast<unsigned>(rng() % 8), 40 + static_cast<unsigned>(rng() % 8));
    s += buf;
    s += (utf8 ? words8 : words)[rng() % 6];
    switch (rng() % 8) {
      case 0: s += "\x1b[K"; break;
      case 1: s += "\x1b[2;20r\x1b[20;1H\n\n\x1b[r"; break;
      case 2: s += "\x1b(0lqqqqk\x1b(B"; break;
      case 3: s += "\x1b[3L\x1b[2M"; break;
      case 4: s += "\x1b" "7\x1b[1;1H\x1b[7mclock\x1b" "8"; break;
      default: s += "\x1b[0m "; break;
    }
  }
  return s;
}

template <class Feed>
double mb_per_s(const std::string& data, Feed feed) {
  auto t0 = std::chrono::steady_clock::now();
  for (size_t i = 0; i < data.size(); i += 4096) feed(std::string_view(data).substr(i, 4096));
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return data.size() / secs / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  const std::string cp437 = stream(mib << 20, false), utf8 = stream(mib << 20, true);
  vox::Screen tty_screen, ansi_screen, utf8_screen;
  vox::AnsiTerminal ansi(ansi_screen), ansi8(utf8_screen);
  vox::Utf8Decoder decoder;
  vox::AnsiSink sink{ansi8};
  std::string text;  // the plain lines of the display benchmark, for comparison
  for (int i = 0; text.size() < (mib << 20); ++i) {
    char line[96];
    std::snprintf(line, sizeof line,
                  "%07d the quick brown fox jumps over the lazy dog 0123456789 ABCDEFGH\r\n", i % 10000000);
    text += line;
  }
  vox::Screen text_screen;
  vox::AnsiTerminal text_ansi(text_screen);
  double plain = mb_per_s(text, [&](std::string_view b) { text_ansi.feed(b); });
  double tty = mb_per_s(cp437, [&](std::string_view b) { tty_screen.print(b); });
  double a = mb_per_s(cp437, [&](std::string_view b) { ansi.feed(b); });
  double u = mb_per_s(utf8, [&](std::string_view b) { decoder.feed(b, sink); });
  std::printf("teletype print       %8.1f MB/s\n", tty);
  std::printf("ANSI, code page 437  %8.1f MB/s\n", a);
  std::printf("ANSI, UTF-8 filter   %8.1f MB/s\n", u);
  std::printf("ANSI, plain lines    %8.1f MB/s\n", plain);
  std::printf("(%zu MiB each, a sequence every %.1f bytes)\n", mib,
              static_cast<double>(cp437.size()) / [&] {
                size_t n = 0;
                for (char c : cp437) n += c == '\x1b';
                return n;
              }());
  return ansi_screen.char_at(1, 1) == 0xFF;  // keep the work observable
}
