#pragma once
// One 128-byte record of the dialing directory voxline.dir, and the roles of its records.
// Record 1 is the header ("INITIALIII" in the name), records 2 to 4 carry the modem dialing
// command and the two long distance strings in their number field, records 5 to 64 are
// entries 1 to 60. Every record has the same layout:
//
//   offset width field          encoding
//        0    24 name           text, left-justified, blank-padded
//       24    36 number         text, right-justified, blank-padded on the left
//       60     2 number_length  int16 LE: how many characters at the right end count
//       62     4 baud           text, right-justified (" 300", "1200")
//       66     1 parity         one character
//       67     1 data_bits      one digit character
//       68     1 stop_bits      one digit character
//       69     1 echo           "Y" or "N"
//       70     1 messages       "Y" or "N"
//       71     2 strip_count    int16 LE: strip/convert pairs in use, 0 to 3
//       73    26 strip_spec     up to three groups "ccc/rrr/", the rest "/"
//       99     3 pacing_chars   text, left-justified, blank-padded
//      102     2 pacing_length  int16 LE: characters of pacing_chars in use, 0 to 3
//      104    24 spare          zeros in a new file; kept as read, except that a speed too
//                                 wide for the baud field is kept whole in its first 8 bytes
//                                 ("S" and the digits, NUL-padded) beside a shortened baud
//                                 ("115K")
#include <optional>
#include <string>
#include <string_view>

#include "platform/files/record_file.h"

namespace vox {

struct Program;

inline constexpr int DIRECTORY_RECORD_SIZE = RECORD_SIZE;
inline constexpr int DIRECTORY_ENTRIES = 60;
inline constexpr int DIRECTORY_PAGES = 4;
inline constexpr int ENTRIES_PER_PAGE = 15;
inline constexpr int DIRECTORY_RECORDS = DIRECTORY_ENTRIES + 4;

inline constexpr int HEADER_RECORD = 1;
inline constexpr int DIAL_COMMAND_RECORD = 2;
inline constexpr int LONG_DISTANCE_PLUS_RECORD = 3;
inline constexpr int LONG_DISTANCE_MINUS_RECORD = 4;
// The record that holds entry n (1 to 60).
constexpr int entry_record(int n) { return n + 4; }

inline constexpr std::string_view BLANK_ENTRY_NAME = "------------------------";
inline constexpr std::string_view BLANK_ENTRY_NUMBER = "- --- --- ----";
inline constexpr std::string_view DEFAULT_DIAL_COMMAND = "ATDT";

struct DialEntry {
  static constexpr int NAME_WIDTH = 24;
  static constexpr int NUMBER_WIDTH = 36;
  static constexpr int BAUD_WIDTH = 4;
  static constexpr int SPEED_ANSWER_WIDTH = 7;  // what the editor takes: up to 9999999
  static constexpr int STRIP_SPEC_WIDTH = 26;
  static constexpr int PACING_WIDTH = 3;
  static constexpr int SPARE_WIDTH = 24;
  static constexpr int MAX_STRIP_PAIRS = 3;

  // Text fields always hold exactly their width. A default record is all blanks with the
  // counts 0 (the form of the header and of records 2 to 4 in a new file).
  std::string name = std::string(NAME_WIDTH, ' ');
  std::string number = std::string(NUMBER_WIDTH, ' ');
  int number_length = 0;  // 0 to 36
  std::string baud = std::string(BAUD_WIDTH, ' ');
  char parity = ' ';
  char data_bits = ' ';
  char stop_bits = ' ';
  char echo = ' ';
  char messages = ' ';
  int strip_count = 0;  // 0 to 3
  std::string strip_spec = std::string(STRIP_SPEC_WIDTH, ' ');
  std::string pacing_chars = std::string(PACING_WIDTH, ' ');
  int pacing_length = 0;  // 0 to 3
  std::string spare = std::string(SPARE_WIDTH, '\0');

  // The record's bytes. Counts in a damaged record that lie outside their field's range are
  // taken as the nearest value inside it, so every use of them stays within the field.
  static DialEntry decode(std::string_view record);
  std::string encode() const;  // exactly DIRECTORY_RECORD_SIZE bytes

  // The last number_length characters of number (the dial number or special string).
  std::string significant_number() const;
  // Store text the way each field is justified; text longer than the field keeps its
  // leftmost characters.
  void set_name(std::string_view text);
  void set_number(std::string_view text);  // also sets number_length
  // A speed of five to seven digits is kept whole in the spare bytes and shortened in baud.
  void set_baud(std::string_view text);
  // The speed to open the line at: the whole one when kept, else baud without its blank.
  std::string speed() const;
  void set_pacing(std::string_view text);  // also sets pacing_length
  // The first pacing_length characters of pacing_chars.
  std::string pacing() const;
};

// The records a new directory is made of.
DialEntry directory_header();
DialEntry blank_dial_entry();
// Record 2, 3 or 4 holding a special string.
DialEntry special_record(std::string_view text);
// True when record 1 starts with the marker.
bool is_directory_header(const DialEntry& e);

// An entry without strip/convert pairs holds 26 "/".
inline const std::string NO_STRIP_PAIRS(DialEntry::STRIP_SPEC_WIDTH, '/');
// The pairs a strip/convert string holds: the position (from 1) of its first "//" divided
// by 8; 0 when it begins with "//"; nullopt when that position is not a multiple of 8 or
// there is none.
std::optional<int> strip_spec_pairs(std::string_view spec);

// The directory file voxline.dir in the current directory, one record at a time. The file
// is opened for each access (created empty when missing) and closed again, so it is never
// left open after a command. A record past the end reads as zeros. A write replaces the
// file whole as the defaults file is replaced (written beside it, synced, renamed over it):
// every other record stays as it was, and a failure leaves the file untouched. Failures
// throw DeviceError without a site: the caller stamps its own.
DialEntry read_directory_record(Program& p, int record);
void write_directory_record(Program& p, int record, const DialEntry& e);
// The whole file, at least `size` bytes: what a short or missing file lacks reads as zeros.
std::string read_directory_image(Program& p, std::size_t size);
// Entry n (1 to 60), record n + 4.
inline DialEntry read_directory_entry(Program& p, int n) {
  return read_directory_record(p, entry_record(n));
}

}  // namespace vox
