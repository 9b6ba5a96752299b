// Fuzz target: DOS names from the user, from the directory and from the remote (XMODEM
// file names typed in answer), resolved under the drive roots. Two names, NUL-separated,
// go through every operation of the drives. Whatever they say, nothing outside the drive
// roots is created, changed or removed, and nothing outside is read: the sentinel beside
// the roots (reachable by "..", by an absolute host path and by a link inside the drive
// that leads out) is never seen and never touched.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/base/errors.h"
#include "platform/files/dos_files.h"
#include "platform/files/dos_name.h"

namespace fs = std::filesystem;

namespace {

const std::string SENTINEL_TEXT(4243, 'S');  // a length no file in a drive has

struct Fixture {
  std::string top, c_root, d_root;
  std::set<std::string> outside;  // every path outside the roots, as made

  Fixture() {
    char tmpl[] = "/tmp/voxline-fuzz-drives-XXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    top = tmpl;
    c_root = top + "/c";
    d_root = top + "/d";
    fs::create_directories(top + "/outside/deeper");
    std::ofstream(top + "/outside/SENTINEL.TXT") << SENTINEL_TEXT;
    std::ofstream(top + "/SENTINEL.TXT") << SENTINEL_TEXT;
    fs::create_directory(d_root);
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(top))
      if (e.path().string().rfind(c_root, 0) != 0 && e.path().string().rfind(d_root, 0) != 0)
        outside.insert(e.path().string());
    reset();
  }

  // The drives as each run finds them.
  void reset() {
    std::error_code ec;
    fs::remove_all(c_root, ec);
    for (const fs::directory_entry& e : fs::directory_iterator(d_root)) fs::remove_all(e.path(), ec);
    fs::create_directories(c_root + "/TELECOM/SUB");
    std::ofstream(c_root + "/FILE.TXT") << "file";
    std::ofstream(c_root + "/TELECOM/NOTES.TXT") << "notes";
    fs::create_symlink(top + "/outside", c_root + "/OUT");
    fs::create_symlink("../outside/SENTINEL.TXT", c_root + "/LINK.TXT");
    fs::create_symlink("TELECOM", c_root + "/INSIDE");
  }

  // Nothing outside the roots was added, removed or changed.
  void check() const {
    std::set<std::string> now;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(top)) {
      const std::string p = e.path().string();
      if (p.rfind(c_root, 0) == 0 || p.rfind(d_root, 0) == 0) continue;
      now.insert(p);
    }
    if (now != outside) std::abort();
    for (const char* s : {"/outside/SENTINEL.TXT", "/SENTINEL.TXT"}) {
      std::ifstream in(top + s, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (text != SENTINEL_TEXT) std::abort();
    }
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

template <class F>
void attempt(F&& f) {
  try {
    f();
  } catch (const vox::DeviceError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vox;
  Fixture& fx = fixture();
  fx.reset();
  const auto [a_view, b_view] = fuzz::split_at_nul(fuzz::text_of(data, size));
  const std::string a(a_view), b(b_view);
  attempt([&] { (void)parse_dos_name(a, true); });

  DosFiles files({{'C', fx.c_root}, {'D', fx.d_root}}, 'C');
  attempt([&] {
    if (files.exists(a) && files.length(a) == SENTINEL_TEXT.size()) std::abort();
  });
  attempt([&] {
    if (files.read_all(a) == SENTINEL_TEXT) std::abort();
  });
  attempt([&] {
    for (const std::string& n : files.list(a))
      if (n.find('/') != std::string::npos || n == ".." || n == ".") std::abort();
  });
  (void)files.chdir(a);
  std::string dir;
  if (files.getdir('C', dir) == DosFiles::RC_OK)
    for (const std::string& part : parse_dos_name("C:\\" + dir + (dir.empty() ? "" : "\\")).parts)
      if (part == "..") std::abort();
  attempt([&] {
    if (files.read_all(b) == SENTINEL_TEXT) std::abort();
  });
  attempt([&] { files.write_atomic(a, "written"); });
  attempt([&] { files.append(b, "appended"); });
  attempt([&] { files.rename(a, b); });
  attempt([&] { files.rename(b, a); });
  attempt([&] { files.remove(b); });
  attempt([&] { files.remove(a); });
  attempt([&] { (void)files.free_space('C'); });
  fx.check();
  return 0;
}
