/*
 * Two file stores for transfer tests, one keeping everything in maps and one working on a
 * directory. A caller takes sources from next_to_send() until it returns null, and gets a sink
 * from open_received(), where null means the file is refused. A sink tells through offset() how
 * much is already kept, takes bytes through write(), and ends with finish() or abandon(). The
 * memory sinks write straight into the store's own members, so a test can look there afterwards,
 * and the store must outlive them.
 */
#pragma once
// File stores for the ZMODEM tests: one in memory that records what the engine did with
// each file, and one over a plain directory (for the runs against real peers).
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "transfer/protocols/transfer_link.h"

namespace vox::proto::test {

class MemoryStore final : public FileStore {
 public:
  struct Out {
    std::string name, data;
  };
  // A source keeps a reference to its element here, so the list must not change while one is in
  // use: a reallocation would leave the reference dangling.
  std::vector<Out> to_send;
  std::map<std::string, std::string> files;  // received (and partial) files by stored name
  // The test fills refuse; the sinks fill the other two.
  std::set<std::string> finished, abandoned, refuse;
  std::vector<std::pair<std::string, bool>> offers;  // name, resume
  std::map<std::string, int64_t> finished_mtime;
  // The limit holds for each file, not for the store, and a negative value turns it off. With 10
  // here and 8 bytes stored, a write of 2 passes and a write of 3 throws.
  int64_t disk_full_at = -1;  // a write that would pass this many bytes fails with 61

  std::unique_ptr<SourceFile> next_to_send() override {
    if (next_ >= to_send.size()) return nullptr;
    return std::make_unique<Src>(to_send[next_++]);
  }
  std::unique_ptr<SinkFile> open_received(const std::string& sent_name, std::optional<int64_t>, int64_t,
                                          bool resume) override {
    // Recorded before the refusal check, so refused files are listed as well.
    offers.emplace_back(sent_name, resume);
    if (refuse.count(sent_name)) return nullptr;
    std::string name = sent_name;
    if (files.count(name) && !resume) {
      // With "A" and "A.1" already stored, a new "A" becomes "A.2".
      for (int i = 1; files.count(name); ++i) name = sent_name + "." + std::to_string(i);
    }
    // A name opened again counts as neither finished nor abandoned until its new sink says so.
    finished.erase(name);
    abandoned.erase(name);
    return std::make_unique<Sink>(*this, name);
  }

 private:
  struct Src final : SourceFile {
    explicit Src(const Out& o) : o_(o) {}
    const std::string& name() const override { return o_.name; }
    int64_t size() const override { return static_cast<int64_t>(o_.data.size()); }
    int64_t mtime() const override { return 1700000000; }
    std::string read(int64_t offset, std::size_t n) override {
      // substr throws when the offset lies past the end, so this check must come first.
      if (offset >= size()) return {};
      return o_.data.substr(static_cast<std::size_t>(offset), n);
    }
    const Out& o_;
  };
  struct Sink final : SinkFile {
    // Indexing creates the entry, so a file that never gets a byte still exists, empty. On a
    // resume the kept bytes stay.
    Sink(MemoryStore& s, std::string n) : s_(s), name_(std::move(n)) { s_.files[name_]; }
    const std::string& name() const override { return name_; }
    int64_t offset() const override { return static_cast<int64_t>(s_.files[name_].size()); }
    std::optional<uint32_t> kept_crc32() const override { return std::nullopt; }
    void write(std::string_view b) override {
      std::string& f = s_.files[name_];
      // Checked before the append: a write that fails stores none of its bytes.
      if (s_.disk_full_at >= 0 && static_cast<int64_t>(f.size() + b.size()) > s_.disk_full_at)
        throw DeviceError(ERR_DISK_FULL, "disk full");
      f.append(b);
    }
    void finish(std::optional<int64_t> length, int64_t mtime) override {
      // Cuts off block filling: 1024 bytes received for a length of 1000 leave 1000. Without a
      // length the data stays as it came.
      if (length) s_.files[name_].resize(static_cast<std::size_t>(*length));
      s_.finished.insert(name_);
      s_.finished_mtime[name_] = mtime;
    }
    void abandon() override { s_.abandoned.insert(name_); }
    MemoryStore& s_;
    std::string name_;
  };
  std::size_t next_ = 0;
};

// Files in a directory: sends the named ones, receives into it (a received name is cut to its
// last component; an existing file is continued when the sender allows it, else a free name
// is taken).
class DirStore final : public FileStore {
 public:
  DirStore(std::filesystem::path dir, std::vector<std::filesystem::path> send = {})
      : dir_(std::move(dir)), send_(std::move(send)) {}

  std::unique_ptr<SourceFile> next_to_send() override {
    if (next_ >= send_.size()) return nullptr;
    return std::make_unique<Src>(send_[next_++]);
  }
  std::unique_ptr<SinkFile> open_received(const std::string& sent_name, std::optional<int64_t>, int64_t,
                                          bool resume) override {
    std::string base = std::filesystem::path(sent_name).filename().string();
    // A name such as "dir/" has no last component; "." and ".." would name directories. All three
    // are refused.
    if (base.empty() || base == "." || base == "..") return nullptr;
    std::filesystem::path p = dir_ / base;
    if (std::filesystem::exists(p) && !resume) {
      for (int i = 1; std::filesystem::exists(p); ++i) p = dir_ / (base + "." + std::to_string(i));
    }
    return std::make_unique<Sink>(p);
  }

 private:
  struct Src final : SourceFile {
    explicit Src(const std::filesystem::path& p)
        : name_(p.filename().string()), size_(static_cast<int64_t>(std::filesystem::file_size(p))), in_(p, std::ios::binary) {}
    const std::string& name() const override { return name_; }
    int64_t size() const override { return size_; }
    int64_t mtime() const override { return 1700000000; }
    std::string read(int64_t offset, std::size_t n) override {
      std::string b(n, '\0');
      // A read that reached the end leaves the stream in a failed state, in which seekg would do
      // nothing.
      in_.clear();
      in_.seekg(offset);
      in_.read(b.data(), static_cast<std::streamsize>(n));
      // Near the end fewer bytes come back than asked for: 10 bytes read from offset 8 with n = 4
      // give 2.
      b.resize(static_cast<std::size_t>(in_.gcount()));
      return b;
    }
    std::string name_;
    int64_t size_;
    std::ifstream in_;
  };
  struct Sink final : SinkFile {
    explicit Sink(std::filesystem::path p) : path_(std::move(p)), name_(path_.filename().string()) {
      // Measured once, before the open; unlike in the memory store it does not grow with the
      // writes.
      offset_ = std::filesystem::exists(path_) ? static_cast<int64_t>(std::filesystem::file_size(path_)) : 0;
      // The buffer has to be set before the open, since the library may ignore it afterwards.
      out_.rdbuf()->pubsetbuf(buf_, sizeof buf_);
      out_.open(path_, std::ios::binary | std::ios::app);
      if (!out_) throw DeviceError(ERR_DEVICE_IO, "cannot open " + path_.string());
    }
    const std::string& name() const override { return name_; }
    int64_t offset() const override { return offset_; }
    std::optional<uint32_t> kept_crc32() const override { return std::nullopt; }
    void write(std::string_view b) override {
      out_.write(b.data(), static_cast<std::streamsize>(b.size()));
      if (!out_) throw DeviceError(ERR_DISK_FULL, "cannot write " + path_.string());
    }
    void finish(std::optional<int64_t> length, int64_t) override {
      // Closing first puts the buffered bytes on disk. Cutting the file while some were still
      // buffered would let them be appended behind the cut.
      out_.close();
      std::error_code ec;
      if (length) std::filesystem::resize_file(path_, static_cast<uintmax_t>(*length), ec);
      if (ec) throw DeviceError(ERR_DEVICE_IO, "cannot finish " + path_.string());
    }
    // The partial file stays on disk, so a later offer with resume can continue it.
    void abandon() override { out_.close(); }
    // Declared before name_, whose initialiser reads it.
    std::filesystem::path path_;
    std::string name_;
    int64_t offset_ = 0;
    // Declared before out_ so that it is destroyed after it: the stream still flushes from this
    // buffer when it closes.
    char buf_[1 << 16];
    std::ofstream out_;
  };
  std::filesystem::path dir_;
  std::vector<std::filesystem::path> send_;
  std::size_t next_ = 0;
};

}  // namespace vox::proto::test
