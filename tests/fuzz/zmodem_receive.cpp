// Fuzz target: the ZMODEM receiver with the drives' store, as a download from a remote runs
// it, the input being what the line brings. The first byte chooses how the rest arrives:
// 0 in large reads at once, anything else seeds the cut into reads and the pauses between
// them (up to 12 s, past the receiver's timeout). The drive holds the program's defaults
// file, an unrelated file, a directory, links that lead outside, and a partial file with its
// record left by an earlier broken-off download. Whatever comes:
//  - the receiver ends, within a bounded time after the line went quiet, without spinning;
//  - nothing is created outside the receive directory, and nothing outside the drive is
//    touched;
//  - every file that was there stays byte for byte as it was, except that the partial file
//    may be continued: its old bytes stay its start;
//  - no temporary file is left behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/base/errors.h"
#include "platform/files/dos_files.h"
#include "transfer/protocols/dos_file_store.h"
#include "transfer/protocols/zmodem.h"

namespace fs = std::filesystem;

namespace {

using namespace vox;

// What an earlier download of "part.bin" (2000 bytes, dated 1234567) left.
constexpr std::string_view PARTIAL_NAME = "part.bin";
constexpr int64_t PARTIAL_LENGTH = 2000;
constexpr int64_t PARTIAL_MTIME = 1234567;
constexpr std::size_t PARTIAL_SIZE = 700;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Entry {
  bool is_dir = false, is_link = false;
  std::string bytes;  // a file's contents, a link's target
};

// Every entry under top, links not followed.
std::map<std::string, Entry> snapshot(const std::string& top) {
  std::map<std::string, Entry> out;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(top)) {
    Entry x;
    const std::string p = e.path().string();
    if (e.is_symlink()) {
      x.is_link = true;
      x.bytes = fs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      x.is_dir = true;
    } else {
      x.bytes = read_file(p);
    }
    out[p] = x;
  }
  return out;
}

struct Fixture {
  std::string top, drive, partial, record;
  std::string partial_bytes, record_bytes;
  struct timespec partial_times[2] = {};
  std::map<std::string, Entry> before;

  Fixture() {
    char tmpl[] = "/tmp/voxline-fuzz-zmodem-XXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    top = tmpl;
    drive = top + "/c";
    fs::create_directories(top + "/outside");
    fs::create_directories(drive + "/SUB");
    std::ofstream(top + "/outside/SENTINEL.TXT") << "sentinel";
    std::ofstream(drive + "/voxline.def") << "\"INITIALIII\"\r\n";
    std::ofstream(drive + "/OLD.TXT") << "the user's own file";
    std::ofstream(drive + "/SUB/INNER.TXT") << "inner";
    fs::create_symlink("../outside", drive + "/OUT");
    fs::create_symlink("../outside/SENTINEL.TXT", drive + "/LINK.TXT");
    fs::create_symlink("nowhere", drive + "/DANGLING");
    // The partial file as a broken-off download leaves it, through the store itself.
    {
      DosFiles files({{'C', drive}}, 'C');
      proto::DosFileStore store(files, "C:");
      auto sink = store.open_received(std::string(PARTIAL_NAME), PARTIAL_LENGTH, PARTIAL_MTIME, false);
      if (!sink) std::abort();
      std::string bytes(PARTIAL_SIZE, '\0');
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
      sink->write(bytes);
      sink->abandon();
    }
    partial = drive + "/" + std::string(PARTIAL_NAME);
    record = drive + "/" + std::string(proto::RESUME_RECORD_PREFIX) + std::string(PARTIAL_NAME) +
             std::string(proto::RESUME_RECORD_SUFFIX);
    partial_bytes = read_file(partial);
    record_bytes = read_file(record);
    if (partial_bytes.size() != PARTIAL_SIZE || record_bytes.empty()) std::abort();
    struct stat st;
    if (::stat(partial.c_str(), &st) != 0) std::abort();
    partial_times[0] = st.st_atim;
    partial_times[1] = st.st_mtim;
    before = snapshot(top);
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(top, ec);
  }

  // The drive as each run finds it: what a run added goes, the partial file and its record
  // are put back as they were left (their date too, which the record holds).
  void reset() {
    for (const auto& [path, e] : snapshot(top)) {
      (void)e;
      std::error_code ec;
      if (!before.count(path)) fs::remove_all(path, ec);
    }
    if (read_file(partial) != partial_bytes) {
      std::ofstream(partial, std::ios::binary | std::ios::trunc) << partial_bytes;
      if (::utimensat(AT_FDCWD, partial.c_str(), partial_times, 0) != 0) std::abort();
    }
    if (read_file(record) != record_bytes) std::ofstream(record, std::ios::binary | std::ios::trunc) << record_bytes;
  }

  void check() const {
    const std::map<std::string, Entry> now = snapshot(top);
    for (const auto& [path, e] : before) {
      auto it = now.find(path);
      if (path == record) continue;  // taken up by a resume, or made again by a new break
      if (it == now.end()) std::abort();
      const Entry& n = it->second;
      if (n.is_dir != e.is_dir || n.is_link != e.is_link) std::abort();
      if (path == partial) {
        if (n.bytes.compare(0, e.bytes.size(), e.bytes) != 0) std::abort();  // only ever continued
      } else if (n.bytes != e.bytes) {
        std::abort();
      }
    }
    for (const auto& [path, e] : now) {
      if (before.count(path)) continue;
      // New: only plain files, directly in the receive directory, none a temporary.
      const fs::path p(path);
      if (p.parent_path().string() != drive || e.is_dir || e.is_link) std::abort();
      const std::string name = p.filename().string();
      if (name[0] == '.') {
        const std::string_view suffix = proto::RESUME_RECORD_SUFFIX;
        if (name.size() <= suffix.size() + 1 || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
          std::abort();
        if (!now.count(drive + "/" + name.substr(1, name.size() - 1 - suffix.size()))) std::abort();  // of a file
      }
    }
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The line: the input in reads and pauses, on a clock of its own that moves only when the
// receiver waits. What the receiver sends goes nowhere.
class FuzzLink final : public proto::TransferLink {
 public:
  FuzzLink(std::string_view input, uint8_t how) : rest_(input), rng_(how), cut_(how != 0) { plan(); }

  void send(std::string_view) override {}
  std::string receive(int64_t deadline_ms, std::size_t max) override {
    if (++calls_ > MAX_CALLS) std::abort();  // a receiver that asks again and again without waiting
    if (rest_.empty()) {
      now_ = std::max(now_, deadline_ms);
      if (now_ - quiet_since_ > MAX_AFTER_QUIET_MS) std::abort();  // never gives up
      return {};
    }
    if (next_at_ > deadline_ms) {
      now_ = std::max(now_, deadline_ms);
      return {};
    }
    now_ = std::max(now_, next_at_);
    const std::size_t n = std::min({piece_, max, rest_.size()});
    std::string out(rest_.substr(0, n));
    rest_.remove_prefix(n);
    piece_ -= n;
    if (piece_ == 0) plan();
    if (rest_.empty()) quiet_since_ = now_;
    return out;
  }
  void flush_input() override {}
  int64_t now_ms() override { return now_; }
  bool cancel_requested() override { return false; }
  void progress(const proto::TransferProgress&) override {}

  bool all_read() const { return rest_.empty(); }
  int64_t quiet_for() const { return now_ - quiet_since_; }

  // Silence after the last byte that a receiver may wait out before it gives up: its ten
  // requests ten seconds apart, and what it waits for a subpacket that was cut off.
  static constexpr int64_t MAX_AFTER_QUIET_MS = 130000;

 private:
  static constexpr long MAX_CALLS = 1000000;

  uint32_t next() {
    rng_ = rng_ * 1103515245u + 12345u;
    return rng_ >> 8;
  }
  void plan() {
    if (!cut_) {
      piece_ = 4096;
      next_at_ = now_;
      return;
    }
    piece_ = 1 + next() % 512;
    next_at_ = now_ + (next() % 8 == 0 ? static_cast<int64_t>(next() % 12000) : 0);
  }

  std::string_view rest_;
  uint32_t rng_;
  bool cut_;
  std::size_t piece_ = 0;
  int64_t next_at_ = 0;
  int64_t now_ = 1000000;
  int64_t quiet_since_ = 1000000;
  long calls_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fixture& fx = fixture();
  fx.reset();
  const std::string_view in = fuzz::text_of(data, size);
  FuzzLink link(in.empty() ? in : in.substr(1), in.empty() ? 0 : static_cast<uint8_t>(in[0]));
  DosFiles files({{'C', fx.drive}}, 'C');
  proto::DosFileStore store(files, "C:");
  proto::ZmodemStats stats;
  (void)proto::zmodem_receive(link, store, {}, {}, &stats);
  if (link.all_read() && link.quiet_for() > FuzzLink::MAX_AFTER_QUIET_MS) std::abort();
  for (const std::string& name : store.received())
    if (name.rfind("C:", 0) != 0 || name.find_first_of("\\/", 2) != std::string::npos) std::abort();
  fx.check();
  return 0;
}
