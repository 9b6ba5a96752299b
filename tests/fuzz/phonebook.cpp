// Fuzz target: the built-in modem's phone book file and the dial string typed after ATD.
// The input is the dial string, a NUL, then the phone book's text. A lookup never fails;
// what it finds is a host with a port in range.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/modem/dial_target.h"

namespace {

const std::string& book_path() {
  static const std::string path = [] {
    char tmpl[] = "/tmp/voxline-fuzz-phonebook-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    if (fd < 0) std::abort();
    ::close(fd);
    return std::string(tmpl);
  }();
  return path;
}

void check(const std::optional<vox::DialTarget>& t) {
  if (t && (t->host.empty() || t->port == 0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vox;
  const auto [number, book] = fuzz::split_at_nul(fuzz::text_of(data, size));
  {
    std::ofstream out(book_path(), std::ios::binary | std::ios::trunc);
    out << book;
  }
  check(parse_host_port(number));
  check(parse_host_port(book));
  const DialLookup l = lookup_dial_string(number, book_path());
  if (l.status == DialStatus::Ok && (l.target.host.empty() || l.target.port == 0)) std::abort();
  (void)phone_book_entry(book_path(), number);
  return 0;
}
