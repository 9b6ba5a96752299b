#include "platform/files/text_items.h"

namespace vox {
namespace {

constexpr char SUB_MARK = 26;

bool is_line_end(char c) { return c == '\r' || c == '\n'; }

template <typename Items>
std::string build_line(const Items& items) {
  std::string out;
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ',';
    first = false;
    out += '"';
    out += item;
    out += '"';
  }
  out += "\r\n";
  return out;
}

}  // namespace

void TextItemReader::skip_blanks() {
  while (pos_ < data_.size() && data_[pos_] == ' ') ++pos_;
}

void TextItemReader::end_item() {
  after_comma_ = false;
  if (pos_ >= data_.size()) return;
  if (data_[pos_] == ',') {
    ++pos_;
    after_comma_ = true;
  } else if (data_[pos_] == '\r') {
    ++pos_;
    if (pos_ < data_.size() && data_[pos_] == '\n') ++pos_;
  } else if (data_[pos_] == '\n') {
    ++pos_;
  }
}

std::string TextItemReader::quoted_item() {
  ++pos_;  // opening quote
  const size_t start = pos_;
  for (size_t i = start; i < data_.size(); ++i) {
    const char c = data_[i];
    if (is_line_end(c)) {  // no closing quote on this line: the line ends the item
      pos_ = i;
      return data_.substr(start, i - start);
    }
    if (c != '"') continue;
    size_t after = i + 1;
    while (after < data_.size() && data_[after] == ' ') ++after;
    if (after >= data_.size() || data_[after] == ',' || is_line_end(data_[after])) {
      pos_ = after;
      return data_.substr(start, i - start);
    }
  }
  pos_ = data_.size();
  return data_.substr(start);
}

bool TextItemReader::next(std::string& item) {
  skip_blanks();
  if (!after_comma_) {
    while (pos_ < data_.size() && (is_line_end(data_[pos_]) || data_[pos_] == ' ')) ++pos_;
  }
  if (pos_ < data_.size() && data_[pos_] == SUB_MARK) pos_ = data_.size();
  if (pos_ >= data_.size()) {
    if (!after_comma_) return false;
    after_comma_ = false;  // "a," ends with one empty item
    item.clear();
    return true;
  }
  if (data_[pos_] == '"') {
    item = quoted_item();
  } else {
    const size_t start = pos_;
    while (pos_ < data_.size() && data_[pos_] != ',' && !is_line_end(data_[pos_])) ++pos_;
    item = data_.substr(start, pos_ - start);
  }
  end_item();
  return true;
}

std::string quoted_items_line(std::initializer_list<std::string_view> items) {
  return build_line(items);
}

std::string quoted_items_line(const std::vector<std::string>& items) { return build_line(items); }

}  // namespace vox
