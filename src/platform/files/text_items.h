#pragma once
// Sequential text files of comma-separated items (the defaults file, Alt-number key
// files). Reading: items are separated by commas or line ends (CR LF, LF or CR); leading
// blanks are skipped; an unquoted item ends at a comma or a line end; a quoted item may
// hold commas. The format has no escape for a double quote inside a quoted item, so a
// quote ends the item only when what follows it (after any blanks) is a comma, a line end
// or the end of the data; any other quote belongs to the item. A value ab"cd written as
// "ab"cd" therefore reads back as ab"cd. A quoted item may hold CR and LF (every value
// written reads back as it was); without a closing quote it ends at its line end. Blank lines hold no item, but a comma followed
// by a line end (or by the end) gives an empty item. A SUB (26) where an item would start
// is the end-of-file mark of DOS text files.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vox {

class TextItemReader {
 public:
  explicit TextItemReader(std::string data) : data_(std::move(data)) {}
  // The next item; false when there is none left (the caller reports input past end).
  bool next(std::string& item);

 private:
  void skip_blanks();
  void end_item();  // consumes the separator after an item
  std::string quoted_item();
  bool closes_at(size_t i) const;

  std::string data_;
  size_t pos_ = 0;
  bool after_comma_ = false;
};

// One line of the format: every item in double quotes, separated by commas, then CR LF.
std::string quoted_items_line(std::initializer_list<std::string_view> items);
std::string quoted_items_line(const std::vector<std::string>& items);

}  // namespace vox
