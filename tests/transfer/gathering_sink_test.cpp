#include "transfer/gathering_sink.h"

#include <gtest/gtest.h>

#include <vector>

namespace vox {
namespace {

// Records every call the gathering sink makes; a write can be made to fail once.
struct Inner final : proto::SinkFile {
  std::string name_ = "DATA.BIN";
  std::vector<std::string>* writes;
  std::string* ended;
  bool fail_next = false;
  Inner(std::vector<std::string>* w, std::string* e) : writes(w), ended(e) {}
  const std::string& name() const override { return name_; }
  int64_t offset() const override { return 7; }
  std::optional<uint32_t> kept_crc32() const override { return 0x1234abcd; }
  void write(std::string_view bytes) override {
    if (fail_next) {
      fail_next = false;
      throw DeviceError(ERR_DISK_FULL, "full");
    }
    writes->emplace_back(bytes);
  }
  void finish(std::optional<int64_t> length, int64_t) override { *ended = "finish " + std::to_string(length.value_or(-1)); }
  void abandon() override { *ended = "abandon"; }
};

std::string joined(const std::vector<std::string>& v) {
  std::string all;
  for (const std::string& s : v) all += s;
  return all;
}

std::string piece(int i) { return std::string(1000, static_cast<char>('a' + i % 26)); }

class GatheringSinkTest : public ::testing::Test {
 protected:
  std::vector<std::string> writes;
  std::string ended;
  Inner* inner = nullptr;
  std::unique_ptr<GatheringSink> make() {
    auto i = std::make_unique<Inner>(&writes, &ended);
    inner = i.get();
    return std::make_unique<GatheringSink>(std::move(i));
  }
};

// Every byte reaches the file in order, in few large writes, whichever way the file ends.
TEST_F(GatheringSinkTest, EveryByteArrivesInOrderInLargeWritesHoweverTheFileEnds) {
  for (const bool finish : {true, false}) {
    writes.clear();
    auto sink = make();
    EXPECT_EQ(sink->name(), "DATA.BIN");
    EXPECT_EQ(sink->offset(), 7);
    EXPECT_EQ(sink->kept_crc32(), 0x1234abcdu);  // what a resume checks with the sender
    std::string sent;
    for (int i = 0; i < 100; ++i) {
      sink->write(piece(i));
      sent += piece(i);
    }
    EXPECT_LE(writes.size(), 3u);  // 100,000 bytes in pieces of 32 KiB: three writes and the rest held
    if (finish)
      sink->finish(100000, 0);
    else
      sink->abandon();  // a broken-off download keeps all that arrived, for a resume
    EXPECT_EQ(joined(writes), sent);
    EXPECT_EQ(ended, finish ? "finish 100000" : "abandon");
  }
}

TEST_F(GatheringSinkTest, HeldBytesAreWrittenWhenTheSinkGoesWithoutAnEnding) {
  {
    auto sink = make();
    sink->write("held");
  }
  EXPECT_EQ(joined(writes), "held");
}

// A failed write reaches the engine as a file failure, and its bytes are not written again
// behind the ones that follow.
TEST_F(GatheringSinkTest, AFailedWriteIsReportedAndNotRepeated) {
  auto sink = make();
  inner->fail_next = true;
  // A whole gathering, 32 KiB: written at once.
  EXPECT_THROW(sink->write(std::string(32 * 1024, 'x')), DeviceError);
  sink->write("after");
  sink->abandon();
  EXPECT_EQ(joined(writes), "after");

  auto second = make();
  second->write("tail");
  inner->fail_next = true;
  EXPECT_THROW(second->finish(4, 0), DeviceError);
  EXPECT_EQ(ended, "abandon") << "a file whose last bytes failed is not finished";
}

}  // namespace
}  // namespace vox
