/*
 * Feeds protocol engines from strings and captures what they receive, so a test can compare both
 * ends without a disk. A store hands out its queued files in order as sources and opens a sink for
 * each incoming name. Sinks write into state held by the store or the test, which therefore
 * remains readable after the sink is gone.
 */
#pragma once
// Files in memory for the protocol engines' tests.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "transfer/protocols/transfer_link.h"

namespace vox::test {

// Bytes of every value, in an order that is not a simple count.
inline std::string pattern(std::size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    // Even positions hold the low byte of i, whatever the seed (s[2] and s[258] are both 2); odd
    // ones come from the generator, so seeds differ only there.
    s[i] = static_cast<char>((i & 1) ? (x >> 16) : i);
  }
  return s;
}

class MemSource final : public proto::SourceFile {
 public:
  MemSource(std::string name, std::string data, int64_t mtime = 0)
      : name_(std::move(name)), data_(std::move(data)), mtime_(mtime) {}
  const std::string& name() const override { return name_; }
  int64_t size() const override { return static_cast<int64_t>(data_.size()); }
  int64_t mtime() const override { return mtime_; }
  std::string read(int64_t offset, std::size_t n) override {
    if (offset >= size()) return {};
    // substr clamps n at the end: offset 256 of 300 bytes with n 128 gives 44.
    return data_.substr(static_cast<std::size_t>(offset), n);
  }

 private:
  std::string name_, data_;
  int64_t mtime_;
};

struct MemSinkState {
  std::string data;
  bool finished = false, abandoned = false;
  std::optional<int64_t> length;
  int64_t mtime = 0;
};

class MemSink final : public proto::SinkFile {
 public:
  MemSink(std::string name, MemSinkState& s) : name_(std::move(name)), s_(s) {}
  const std::string& name() const override { return name_; }
  int64_t offset() const override { return 0; }
  std::optional<uint32_t> kept_crc32() const override { return std::nullopt; }
  void write(std::string_view bytes) override { s_.data.append(bytes); }
  void finish(std::optional<int64_t> length, int64_t mtime) override {
    // Cuts block fill: 1152 bytes written with length 1025 leaves 1025. Without a length the fill
    // stays, and short data is not extended.
    if (length && static_cast<int64_t>(s_.data.size()) > *length) s_.data.resize(static_cast<std::size_t>(*length));
    s_.finished = true;
    s_.length = length;
    s_.mtime = mtime;
  }
  void abandon() override { s_.abandoned = true; }

 private:
  std::string name_;
  MemSinkState& s_;
};

class MemStore final : public proto::FileStore {
 public:
  struct File {
    std::string name, data;
    int64_t mtime = 0;
  };
  std::vector<File> to_send;
  std::vector<std::string> received_names;
  std::map<std::string, MemSinkState> received;

  std::unique_ptr<proto::SourceFile> next_to_send() override {
    if (next_ >= to_send.size()) return nullptr;
    const File& f = to_send[next_++];
    return std::make_unique<MemSource>(f.name, f.data, f.mtime);
  }
  std::unique_ptr<proto::SinkFile> open_received(const std::string& sent_name, std::optional<int64_t>, int64_t,
                                                 bool) override {
    received_names.push_back(sent_name);
    // Map references survive later insertions, so earlier sinks stay valid as more files open.
    return std::make_unique<MemSink>(sent_name, received[sent_name]);
  }

 private:
  std::size_t next_ = 0;
};

}  // namespace vox::test
