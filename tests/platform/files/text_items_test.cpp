#include "platform/files/text_items.h"

#include <gtest/gtest.h>

namespace vox {
namespace {

std::vector<std::string> all_items(const std::string& data) {
  TextItemReader r(data);
  std::vector<std::string> out;
  std::string item;
  while (r.next(item)) out.push_back(item);
  EXPECT_FALSE(r.next(item));  // stays at the end
  return out;
}

TEST(TextItemReader, ReadsQuotedAndUnquotedItems) {
  using Items = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string data;
    Items items;
  } cases[] = {
      {"defaults lines", "\"INITIALIII\"\r\n\"Baud rate\",\"300\"\r\n", {"INITIALIII", "Baud rate", "300"}},
      {"empty data", "", {}},
      {"only line ends", "\r\n\r\n", {}},
      {"LF and CR line ends", "\"a\"\n\"b\"\r\"c\"", {"a", "b", "c"}},
      {"comma inside quotes", "\"Comm. init.\",\",CS,DS\"\r\n", {"Comm. init.", ",CS,DS"}},
      {"empty quoted value", "\"Pacing p=\",\"\"\r\n", {"Pacing p=", ""}},
      {"unquoted, leading blanks skipped", "  300 ,  E\r\n7", {"300 ", "E", "7"}},
      {"blanks around quoted items", "  \"a\"  ,  \"b\"  \r\n", {"a", "b"}},
      {"empty items between commas", "a,,b,\r\nc,", {"a", "", "b", "", "c", ""}},
      {"blank lines hold no item", "a\r\n\r\n\r\nb", {"a", "b"}},
      {"quote inside a value", "\"ab\"cd\",\"x\"\r\n", {"ab\"cd", "x"}},
      {"quote at the start of a value", "\"\"quoted\"\"\r\n", {"\"quoted\""}},
      {"unterminated quote ends at its line", "\"abc\r\n\"def\"", {"abc", "def"}},
      {"unterminated quote before a label line", "\"L\",\"abc\r\n\"M\",\"x\"\r\n", {"L", "abc", "M", "x"}},
      {"CR inside quotes", "\"Modem init.\",\"ATZ\r\"\r\n\"Baud rate\",\"300\"\r\n",
       {"Modem init.", "ATZ\r", "Baud rate", "300"}},
      {"quote in an unquoted item", "ab\"c,d", {"ab\"c", "d"}},
      {"SUB marks the end", "\"a\"\r\n\x1a\"junk\"\r\n", {"a"}},
      {"SUB inside a value is data", "\"a\x1a\"\r\n", {"a\x1a"}},
      {"control bytes kept", std::string("\"\x01\x1b[2J\0\"", 8), {std::string("\x01\x1b[2J\0", 6)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(all_items(c.data), c.items);
  }
}

// Every value reads back as written, CR and LF included, except those the format cannot
// hold: a quote followed by a comma or a line end (it closes the item), and a line end
// followed by a quote (it reads as an older file's unclosed quote with the next line behind).
TEST(TextItemReader, WrittenLinesReadBack) {
  const std::vector<std::string> values{"Connect prompt", "CONNECT", ",CS,DS", "", "ab\"cd",
                                        "tab\there", "end\"",
                                        "ATZ\r", "\rAT", "A\nB", "A\r\nB", "\r\n", "\r", "a \"b\" c\r"};
  std::string data = quoted_items_line(values) + quoted_items_line({"INITIALIII"});
  EXPECT_EQ(quoted_items_line({"a", "b"}), "\"a\",\"b\"\r\n");
  std::vector<std::string> expected = values;
  expected.push_back("INITIALIII");
  EXPECT_EQ(all_items(data), expected);
}

}  // namespace
}  // namespace vox
