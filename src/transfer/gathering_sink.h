#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/errors.h"
#include "transfer/protocols/transfer_link.h"

namespace vox {

// Received data goes to the drive in large writes: the engines hand over a subpacket or a
// block (a kilobyte or less) at a time, and each write to a file costs system calls of its
// own. What is held is written before the file is finished or abandoned (what arrived of
// a broken-off file stays, for a resume), and at the latest when the sink goes.
class GatheringSink final : public proto::SinkFile {
 public:
  // Bytes held before they are written.
  static constexpr std::size_t GATHER_BYTES = 32 * 1024;

  explicit GatheringSink(std::unique_ptr<proto::SinkFile> inner) : inner_(std::move(inner)) {}
  ~GatheringSink() override {
    try {
      write_held();
    } catch (const DeviceError&) {
    }
  }
  const std::string& name() const override { return inner_->name(); }
  int64_t offset() const override { return inner_->offset(); }
  std::optional<uint32_t> kept_crc32() const override { return inner_->kept_crc32(); }
  void write(std::string_view bytes) override {
    held_.append(bytes);
    if (held_.size() >= GATHER_BYTES) write_held();
  }
  void finish(std::optional<int64_t> length, int64_t mtime) override {
    write_held();
    inner_->finish(length, mtime);
  }
  void abandon() override {
    try {
      write_held();
    } catch (const DeviceError&) {
    }
    inner_->abandon();
  }

 private:
  // A write that fails is not tried again with the same bytes.
  void write_held() {
    if (held_.empty()) return;
    std::string out;
    out.swap(held_);
    inner_->write(out);
    held_.swap(out);
    held_.clear();
  }

  std::unique_ptr<proto::SinkFile> inner_;
  std::string held_;
};

}  // namespace vox
