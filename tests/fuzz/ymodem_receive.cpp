// The YMODEM receive with its real file store on a scratch drive, fed by a sender that
// hears nothing and sends what the input says when the input says. Whatever arrives, the
// receive must end by itself soon after the last byte (on the link's virtual clock, never
// waiting without time passing), create files only in its receive directory, and leave
// every file that was there before, on the drive or beside it, as it was.
//
// The input is a list of events. Each starts with a byte whose low two bits are the kind
// and whose other six the pause before it, in 100 ms steps:
//   0  raw bytes: a length byte, then that many bytes
//   1  a CRC data block: its number byte, a flags byte (bit 0: 1K), a length byte, then
//      that many data bytes (the block is filled up with SUB)
//   2  a CRC block 0: a length byte, then that many bytes of header (filled with NUL)
//   3  one EOT
// so that sound blocks, and the sequences made of them, are one byte of input away.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/files/dos_files.h"
#include "transfer/protocols/dos_file_store.h"
#include "transfer/protocols/ymodem.h"
#include "transfer/xmodem_block.h"

namespace {

namespace fs = std::filesystem;
using namespace vox;
using namespace vox::proto;

constexpr int64_t STEP_MS = 100;
// After the last byte: ten requests or ten errors, 10 s apart, a discard of at most 10 s,
// and the moment our cancel lingers, with room to spare.
constexpr int64_t AFTER_LAST_MS = 300 * 1000;
// Calls that neither deliver a byte nor let time pass, in a row: more is a busy wait.
constexpr int IDLE_CALLS = 1000;
constexpr char EOT_BYTE = '\x04';

struct Arrival {
  int64_t at;
  std::string bytes;
};

std::deque<Arrival> parse_events(std::string_view in) {
  std::deque<Arrival> out;
  int64_t t = 0;
  std::size_t i = 0;
  auto byte = [&]() -> int { return i < in.size() ? static_cast<unsigned char>(in[i++]) : 0; };
  auto take = [&](std::size_t n) {
    std::string s(in.substr(std::min(i, in.size()), n));
    i += n;
    return s;
  };
  while (i < in.size()) {
    const int head = byte();
    t += (head >> 2) * STEP_MS;
    std::string bytes;
    switch (head & 3) {
      case 0:
        bytes = take(static_cast<std::size_t>(byte()));
        break;
      case 1: {
        const int number = byte();
        const bool one_k = byte() & 1;
        bytes = build_crc_block(number, take(static_cast<std::size_t>(byte())), one_k, '\x1a');
        break;
      }
      case 2: {
        const std::string header = take(static_cast<std::size_t>(byte()));
        bytes = build_crc_block(0, header, header.size() > XMODEM_DATA_SIZE);
        break;
      }
      default:
        bytes = std::string(1, EOT_BYTE);
        break;
    }
    if (!bytes.empty()) out.push_back({t, std::move(bytes)});
  }
  return out;
}

class ScriptedLink final : public TransferLink {
 public:
  explicit ScriptedLink(std::deque<Arrival> script) : script_(std::move(script)) {
    limit_ = (script_.empty() ? 0 : script_.back().at) + AFTER_LAST_MS;
  }
  void send(std::string_view) override {}
  std::string receive(int64_t deadline_ms, std::size_t max) override {
    if (now_ > limit_) std::abort();  // the receive did not end by itself
    if (!script_.empty() && script_.front().at <= deadline_ms) {
      Arrival& a = script_.front();
      now_ = std::max(now_, a.at);
      idle_ = 0;
      std::string got = a.bytes.substr(0, max);
      a.bytes.erase(0, got.size());
      if (a.bytes.empty()) script_.pop_front();
      return got;
    }
    if (deadline_ms > now_) {
      now_ = deadline_ms;
      idle_ = 0;
    } else if (++idle_ > IDLE_CALLS) {
      std::abort();  // asking again and again without letting time pass
    }
    return {};
  }
  void flush_input() override {
    while (!script_.empty() && script_.front().at <= now_) script_.pop_front();
  }
  int64_t now_ms() override { return now_; }
  bool cancel_requested() override { return false; }
  void progress(const TransferProgress&) override {}

 private:
  std::deque<Arrival> script_;
  int64_t now_ = 0;
  int64_t limit_ = 0;
  int idle_ = 0;
};

std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every entry under root: "d" for a directory, "f" and its bytes for a file.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    out[rel] = e.is_directory() ? std::string("d") : "f" + contents(e.path());
  }
  return out;
}

struct ScratchDrive {
  ScratchDrive() {
    char tmpl[] = "/tmp/vox-fuzz-ymodem-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    if (!made) std::abort();
    root = made;
    fs::create_directories(root / "b" / "sub");
    fs::create_directories(root / "c");
    std::ofstream(root / "b" / "EXIST.TXT", std::ios::binary) << "what was here before";
    std::ofstream(root / "b" / "voxline.def", std::ios::binary) << "\"INITIALIII\"\r\n";
    std::ofstream(root / "b" / "sub" / "INNER.TXT", std::ios::binary) << "inner";
    std::ofstream(root / "c" / "OTHER.TXT", std::ios::binary) << "on another drive";
    std::ofstream(root / "OUTSIDE.TXT", std::ios::binary) << "beside the drives";
  }
  ~ScratchDrive() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::deque<Arrival> script = parse_events(vox::fuzz::text_of(data, size));
  std::size_t sent_bytes = 0;
  for (const Arrival& a : script) sent_bytes += a.bytes.size();

  ScratchDrive drive;
  const std::map<std::string, std::string> before = snapshot(drive.root);
  {
    DosFiles files(DriveMap{{'B', (drive.root / "b").string()}, {'C', (drive.root / "c").string()}}, 'C');
    DosFileStore store(files, "B:");
    ScriptedLink link(std::move(script));
    YmodemBatch batch(link);
    batch.receive(store);
    if (batch.files_done() > static_cast<int>(store.received().size())) std::abort();
  }
  const std::map<std::string, std::string> after = snapshot(drive.root);

  // Nothing that was there has gone or changed.
  for (const auto& [name, bytes] : before) {
    const auto it = after.find(name);
    if (it == after.end() || it->second != bytes) std::abort();
  }
  // What is new is a plain file right in the receive directory, and all of them together
  // hold no more than the sender sent.
  std::size_t new_bytes = 0;
  for (const auto& [name, bytes] : after) {
    if (before.count(name)) continue;
    const fs::path p(name);
    if (p.parent_path() != "b" || bytes[0] != 'f') std::abort();
    new_bytes += bytes.size() - 1;
  }
  if (new_bytes > sent_bytes) std::abort();
  return 0;
}
