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

// A quote closes the item when what follows it (after any blanks) is a comma, a line end or
// the end of the data.
bool TextItemReader::closes_at(size_t i) const {
  size_t after = i + 1;
  while (after < data_.size() && data_[after] == ' ') ++after;
  return after >= data_.size() || data_[after] == ',' || is_line_end(data_[after]);
}

std::string TextItemReader::quoted_item() {
  ++pos_;  // opening quote
  const size_t start = pos_;
  size_t close = std::string::npos;
  for (size_t i = start; i < data_.size(); ++i) {
    if (data_[i] == '"' && closes_at(i)) {
      close = i;
      break;
    }
  }
  // The writer puts a value's own CR and LF inside its quotes (a modem string ending in
  // CR), so line ends before the closing quote belong to the item. Not when a line end in
  // that stretch is followed by another quote: that is an unclosed quote with the next
  // line's items behind it, and the item ends at its line as it always has.
  bool spans_lines = close != std::string::npos;
  for (size_t j = start; spans_lines && j < close; ++j) {
    if (!is_line_end(data_[j])) continue;
    size_t k = j + 1;
    while (k < close && (data_[k] == ' ' || is_line_end(data_[k]))) ++k;
    if (k < close && data_[k] == '"') spans_lines = false;
  }
  if (spans_lines) {
    pos_ = close + 1;
    skip_blanks();
    return data_.substr(start, close - start);
  }
  size_t end = start;
  while (end < data_.size() && !is_line_end(data_[end])) ++end;
  pos_ = end;
  return data_.substr(start, end - start);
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
