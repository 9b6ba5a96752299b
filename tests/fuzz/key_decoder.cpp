// Fuzz target: the key decoder, fed what a host terminal (or anything pretending to be
// one) may deliver. The input is a little script:
//   0xFF c      a named key: c picks one of the library's key numbers below
//   0xFE t      time passes: t milliseconds (a pending ESC may settle)
//   0xFD ...    the rest of the input is one terminfo capability, "name=sequence", for
//               the key-map reader
//   other       a character; bytes 0x80-0xFC make a character from the next byte too, so
//               the decoder sees characters far outside ASCII
// Every decoded key must be one byte or NUL + an extended code, and nothing may pile up.
// An even-sized input is read as the host form (KeyEvent): a named key's PC form is the
// named key's, and an event with no PC form still says what it is.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/console/curses_keys.h"
#include "platform/console/key_decoder.h"

namespace {

// Names with the numbers a terminal library might give them: some standard, some past
// the standard range as extended capabilities get.
const std::pair<int, const char*> CAPS[] = {
    {265, "kf1"},   {276, "kf12"},  {277, "kf13"},  {313, "kf49"},  {262, "khome"}, {360, "kend"},
    {339, "kpp"},   {338, "knp"},   {259, "kcuu1"}, {258, "kcud1"}, {260, "kcub1"}, {261, "kcuf1"},
    {353, "kcbt"},  {263, "kbs"},   {343, "kent"},  {346, "kprt"},  {348, "ka1"},   {512, "kcbt2"},
    {522, "kDC3"},  {540, "kHOM5"}, {560, "kUP7"},  {570, "kpZRO"}, {409, "kmous"}, {350, "kb2"},
};
const char* const SEQS[] = {"\x1b[11~", "\x1b[24~", "\x1b[1;2P", "\x1b[1;3P", "\x1bOH", "\x1b[4~",
                            "\x1b[5~",  "\x1b[6~",  "\x1bOA",    "\x1bOB",    "\x1bOD", "\x1bOC",
                            "\x1b[Z",   "\x7f",     "\x1bOM",    "\x1b[i",    "\x1bOw", "\x1b[Z",
                            "\x1b[3;3~", "\x1b[1;5H", "\x1b[1;7A", "\x1bOp",  "\x1b[M", "\x1b[G"};

vox::HostKeyMap fuzz_key_map() {
  vox::HostKeyMap m;
  for (size_t i = 0; i < sizeof CAPS / sizeof CAPS[0]; ++i)
    if (auto k = vox::key_capability_meaning(CAPS[i].second, SEQS[i])) m[CAPS[i].first] = *k;
  return m;
}

void check_key(const std::string& k) {
  const bool ok = k.size() == 1 || (k.size() == 2 && k[0] == '\0');
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const vox::HostKeyMap map = fuzz_key_map();
  vox::KeyDecoder d(map);
  int64_t now = 0;
  const bool events = size % 2 == 0;
  auto drain = [&] {
    if (!events) {
      while (d.has_key()) check_key(d.take_key());
      return;
    }
    while (d.has_event()) {
      const vox::KeyEvent e = d.take_event();
      if (e.empty()) std::abort();
      if (!e.pc.empty()) check_key(e.pc);
      if (e.named && e.pc != vox::pc_key(*e.named)) std::abort();
      if (e.paste != vox::KeyEvent::Paste::None && (!e.pc.empty() || e.named)) std::abort();
    }
  };
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    if (b == 0xFF && i + 1 < size) {
      const uint8_t c = data[++i];
      const size_t n = sizeof CAPS / sizeof CAPS[0];
      d.feed_key(c < n ? CAPS[c].first : 1000 + c, now);
    } else if (b == 0xFE && i + 1 < size) {
      now += data[++i];
      d.expire(now);
    } else if (b == 0xFD) {
      const std::string_view rest(reinterpret_cast<const char*>(data + i + 1), size - i - 1);
      const size_t eq = rest.find('=');
      const std::string_view name = rest.substr(0, eq);
      const std::string_view seq = eq == std::string_view::npos ? std::string_view() : rest.substr(eq + 1);
      if (auto k = vox::key_capability_meaning(name, seq)) check_key(vox::pc_key(*k).empty() ? "x" : vox::pc_key(*k));
      if (auto k = vox::sequence_key(seq)) (void)vox::pc_key(*k);
      break;
    } else if (b >= 0x80 && i + 1 < size) {
      d.feed_char(static_cast<char32_t>((b - 0x80) << 8 | data[++i]), now);
    } else {
      d.feed_char(b, now);
    }
    drain();
  }
  d.expire(now + 1000000);
  drain();
  if (d.deadline()) std::abort();  // an ESC that never settles would hold every later key
  if (d.has_key()) std::abort();
  return 0;
}
