#pragma once
// A first-in first-out run of bytes for the modem's two directions. Consumed bytes are
// dropped from the front lazily, so a long stream costs one copy in and one copy out.
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace vox {

class ByteQueue {
 public:
  void append(std::string_view s) { buf_.append(s.data(), s.size()); }
  void push(char c) { buf_.push_back(c); }
  std::size_t size() const { return buf_.size() - head_; }
  bool empty() const { return size() == 0; }
  std::string_view view() const { return std::string_view(buf_).substr(head_); }

  void consume(std::size_t n) {
    head_ += n < size() ? n : size();
    if (head_ == buf_.size()) {
      clear();
    } else if (head_ >= COMPACT_AT && head_ * 2 >= buf_.size()) {
      buf_.erase(0, head_);
      head_ = 0;
    }
  }

  std::size_t take(char* out, std::size_t max) {
    std::size_t n = max < size() ? max : size();
    if (n) std::memcpy(out, buf_.data() + head_, n);
    consume(n);
    return n;
  }

  void clear() {
    buf_.clear();
    head_ = 0;
  }

 private:
  static constexpr std::size_t COMPACT_AT = 64 * 1024;
  std::string buf_;
  std::size_t head_ = 0;
};

}  // namespace vox
