/*
 * Translates dialing directory records between their 128 bytes on disk and DialEntry, and moves
 * them to and from the directory file. A read goes through decode, which forces damaged counts
 * into range; a write encodes one record into a copy of the whole file and then replaces the file.
 * The setters justify text and keep its count in step with it, so encode can store the fields as
 * they stand. A speed too wide for the baud field is split between baud and the spare bytes.
 */
#include "dial/dial_entry.h"

#include <algorithm>
#include <cstdint>

#include "core/constants.h"
#include "core/program.h"
#include "core/state_files.h"

namespace vox {

namespace {

constexpr int NAME_AT = 0;
constexpr int NUMBER_AT = 24;
constexpr int NUMBER_LENGTH_AT = 60;
constexpr int BAUD_AT = 62;
constexpr int PARITY_AT = 66;
constexpr int DATA_BITS_AT = 67;
constexpr int STOP_BITS_AT = 68;
constexpr int ECHO_AT = 69;
constexpr int MESSAGES_AT = 70;
constexpr int STRIP_COUNT_AT = 71;
constexpr int STRIP_SPEC_AT = 73;
constexpr int PACING_CHARS_AT = 99;
constexpr int PACING_LENGTH_AT = 102;
constexpr int SPARE_AT = 104;
// The last field must end exactly at the record's end, so a shifted offset or a changed width
// there stops the build.
static_assert(SPARE_AT + DialEntry::SPARE_WIDTH == DIRECTORY_RECORD_SIZE);

// Goes through unsigned char so that a low byte of 128 or more does not sign-extend over the high
// one. Bytes 2C 01 give 300; FF FF gives -1, which decode then clamps to 0.
int get_int16(std::string_view r, int at) {
  const auto lo = static_cast<unsigned char>(r[at]);
  const auto hi = static_cast<unsigned char>(r[at + 1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
}

void put_int16(std::string& r, int at, int v) {
  const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
  r[at] = static_cast<char>(u & 0xFF);
  r[at + 1] = static_cast<char>(u >> 8);
}

// Cuts or pads to exactly width characters, so the replacement never changes the record's length
// and the offsets after it still hold.
void put_text(std::string& r, int at, const std::string& text, int width) {
  std::string t = text.substr(0, width);
  t.resize(width, ' ');
  r.replace(at, width, t);
}

std::string left_justified(std::string_view text, int width) {
  std::string t(text.substr(0, width));
  t.resize(width, ' ');
  return t;
}

// Text that is too long loses its right end here, not its left: the first width characters are
// kept.
std::string right_justified(std::string_view text, int width) {
  std::string_view t = text.substr(0, width);
  return std::string(width - t.size(), ' ') + std::string(t);
}

}  // namespace

DialEntry DialEntry::decode(std::string_view record) {
  std::string r(record.substr(0, DIRECTORY_RECORD_SIZE));
  // A short record is filled with NULs, so the fixed offsets below can be read without a length
  // check and missing counts come out as 0.
  r.resize(DIRECTORY_RECORD_SIZE, '\0');
  DialEntry e;
  e.name = r.substr(NAME_AT, NAME_WIDTH);
  e.number = r.substr(NUMBER_AT, NUMBER_WIDTH);
  e.number_length = std::clamp(get_int16(r, NUMBER_LENGTH_AT), 0, NUMBER_WIDTH);
  e.baud = r.substr(BAUD_AT, BAUD_WIDTH);
  e.parity = r[PARITY_AT];
  e.data_bits = r[DATA_BITS_AT];
  e.stop_bits = r[STOP_BITS_AT];
  e.echo = r[ECHO_AT];
  e.messages = r[MESSAGES_AT];
  e.strip_count = std::clamp(get_int16(r, STRIP_COUNT_AT), 0, MAX_STRIP_PAIRS);
  e.strip_spec = r.substr(STRIP_SPEC_AT, STRIP_SPEC_WIDTH);
  e.pacing_chars = r.substr(PACING_CHARS_AT, PACING_WIDTH);
  e.pacing_length = std::clamp(get_int16(r, PACING_LENGTH_AT), 0, PACING_WIDTH);
  e.spare = r.substr(SPARE_AT, SPARE_WIDTH);
  return e;
}

std::string DialEntry::encode() const {
  std::string r(DIRECTORY_RECORD_SIZE, '\0');
  put_text(r, NAME_AT, name, NAME_WIDTH);
  put_text(r, NUMBER_AT, number, NUMBER_WIDTH);
  put_int16(r, NUMBER_LENGTH_AT, number_length);
  put_text(r, BAUD_AT, baud, BAUD_WIDTH);
  r[PARITY_AT] = parity;
  r[DATA_BITS_AT] = data_bits;
  r[STOP_BITS_AT] = stop_bits;
  r[ECHO_AT] = echo;
  r[MESSAGES_AT] = messages;
  put_int16(r, STRIP_COUNT_AT, strip_count);
  put_text(r, STRIP_SPEC_AT, strip_spec, STRIP_SPEC_WIDTH);
  put_text(r, PACING_CHARS_AT, pacing_chars, PACING_WIDTH);
  put_int16(r, PACING_LENGTH_AT, pacing_length);
  // Padded with NULs rather than through put_text, whose blanks would differ from the zeros an
  // unused spare area holds.
  std::string spare_bytes = spare.substr(0, SPARE_WIDTH);
  spare_bytes.resize(SPARE_WIDTH, '\0');
  r.replace(SPARE_AT, SPARE_WIDTH, spare_bytes);
  return r;
}

// The count is taken from the right end: "ATDT" is stored as 32 blanks and the text with length 4,
// so the result starts at position 32. Blanks that were part of the text given to set_number are
// therefore kept.
std::string DialEntry::significant_number() const {
  const int n = std::clamp(number_length, 0, static_cast<int>(number.size()));
  return number.substr(number.size() - n);
}

void DialEntry::set_name(std::string_view text) { name = left_justified(text, NAME_WIDTH); }

void DialEntry::set_number(std::string_view text) {
  number = right_justified(text, NUMBER_WIDTH);
  number_length = static_cast<int>(std::min<std::size_t>(text.size(), NUMBER_WIDTH));
}

namespace {

constexpr char WHOLE_SPEED_MARK = 'S';
constexpr std::size_t WHOLE_SPEED_BYTES = 8;

bool all_digits(std::string_view t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Four characters for the page: 38K4, 115K, 1M5.
std::string short_speed(std::string_view digits) {
  // At most seven digits arrive here, so stol cannot overflow. Digits below the last one shown are
  // dropped, not rounded: 38400 gives 38 and 400 / 100 = 4, "38K4"; 115200 gives "115K"; 1500000
  // gives "1M5".
  const long v = std::stol(std::string(digits));
  if (v < 100000) return std::to_string(v / 1000) + "K" + std::to_string(v % 1000 / 100);
  if (v < 1000000) return std::to_string(v / 1000) + "K";
  const long tenths = v % 1000000 / 100000;
  return std::to_string(v / 1000000) + "M" + (tenths ? std::to_string(tenths) : "");
}

// Strict, because the spare bytes are kept as read and may hold something else: the mark, then
// five to seven digits, then only NULs up to the eighth byte. Anything else counts as no kept
// speed.
bool holds_whole_speed(const std::string& spare) {
  if (spare.size() < WHOLE_SPEED_BYTES || spare[0] != WHOLE_SPEED_MARK) return false;
  const std::string_view rest(spare.data() + 1, WHOLE_SPEED_BYTES - 1);
  const std::string_view digits = rest.substr(0, rest.find('\0'));
  return digits.size() > static_cast<std::size_t>(DialEntry::BAUD_WIDTH) && all_digits(digits) &&
         rest.find_first_not_of('\0', digits.size()) == std::string_view::npos;
}

}  // namespace

void DialEntry::set_baud(std::string_view text) {
  // Asked before anything changes: the ordinary path at the end clears the eight bytes only if
  // they held a speed, leaving other spare contents alone. Without that clearing, speed() would go
  // on returning the old wide speed.
  const bool was_whole = holds_whole_speed(spare);
  // Five to seven digits, so the mark and the digits fit in eight bytes. "115200" leaves "115K" in
  // baud and "S115200" with one NUL in spare.
  if (text.size() > static_cast<std::size_t>(BAUD_WIDTH) && text.size() < WHOLE_SPEED_BYTES && all_digits(text)) {
    baud = right_justified(short_speed(text), BAUD_WIDTH);
    spare.resize(SPARE_WIDTH, '\0');
    std::string whole(1, WHOLE_SPEED_MARK);
    whole += text;
    whole.resize(WHOLE_SPEED_BYTES, '\0');
    spare.replace(0, WHOLE_SPEED_BYTES, whole);
    return;
  }
  baud = right_justified(text, BAUD_WIDTH);
  if (was_whole) spare.replace(0, WHOLE_SPEED_BYTES, WHOLE_SPEED_BYTES, '\0');
}

std::string DialEntry::speed() const {
  if (holds_whole_speed(spare)) {
    const std::string rest = spare.substr(1, WHOLE_SPEED_BYTES - 1);
    return rest.substr(0, rest.find('\0'));
  }
  // Drops one leading blank at most: " 300" becomes "300".
  return !baud.empty() && baud[0] == ' ' ? baud.substr(1) : baud;
}

void DialEntry::set_pacing(std::string_view text) {
  pacing_chars = left_justified(text, PACING_WIDTH);
  pacing_length = static_cast<int>(std::min<std::size_t>(text.size(), PACING_WIDTH));
}

std::string DialEntry::pacing() const {
  // Clamped again because the fields are public and the count may have been set without
  // set_pacing.
  return pacing_chars.substr(0, std::clamp(pacing_length, 0, static_cast<int>(pacing_chars.size())));
}

DialEntry directory_header() {
  DialEntry e;
  e.set_name(DEFAULTS_MARKER);
  return e;
}

DialEntry blank_dial_entry() {
  DialEntry e;
  e.name = std::string(BLANK_ENTRY_NAME);
  e.set_number(BLANK_ENTRY_NUMBER);
  e.set_baud("300");
  e.parity = 'E';
  e.data_bits = '7';
  e.stop_bits = '1';
  e.echo = 'N';
  e.messages = 'N';
  e.strip_count = 0;
  e.strip_spec = NO_STRIP_PAIRS;
  e.set_pacing("");
  return e;
}

DialEntry special_record(std::string_view text) {
  DialEntry e;
  e.set_number(text);
  return e;
}

bool is_directory_header(const DialEntry& e) { return e.name.starts_with(DEFAULTS_MARKER); }

// Each full group ends in "/", so the first "//" begins on the last character of the last group.
// In "013/010//" it is found at index 7, position 8, giving one pair; three pairs give position
// 24. A "//" inside a group, as in "013//", is at position 4 and gives nullopt.
std::optional<int> strip_spec_pairs(std::string_view spec) {
  const std::size_t at = spec.find("//");
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t position = at + 1;
  if (position == 1) return 0;
  if (position % 8 != 0) return std::nullopt;
  return static_cast<int>(position / 8);
}

DialEntry read_directory_record(Program& p, int record) {
  RecordFile f;
  f.open(state_files(p), DIALING_DIRECTORY_FILE, true);
  DialEntry e = DialEntry::decode(f.read(record));
  f.close();
  return e;
}

std::string read_directory_image(Program& p, std::size_t size) {
  std::string image;
  // A missing file is not read and comes out as zeros. A file longer than size is returned whole,
  // so rewriting one record does not cut off what follows.
  if (state_files(p).exists(DIALING_DIRECTORY_FILE)) image = state_files(p).read_all(DIALING_DIRECTORY_FILE);
  if (image.size() < size) image.resize(size, '\0');
  return image;
}

void write_directory_record(Program& p, int record, const DialEntry& e) {
  // The record changes in a copy of the whole file that replaces it only once it is on
  // the disk: a full disk or a crash part way leaves the old record, never half of one.
  // A directory file the user made read-only stays protected: the copy would go around
  // its permissions, where writing the record into it is refused.
  {
    RecordFile f;
    f.open(state_files(p), DIALING_DIRECTORY_FILE, true);
    if (!f.writable()) throw DeviceError(ERR_WRITE_PROTECTED, std::string(DIALING_DIRECTORY_FILE) + ": write protected");
  }
  // Records count from 1, so record 5 starts at byte 512. The image is asked for up to this
  // record's end, which keeps the replacement in range and lets a short file grow, with zeros in
  // the gap.
  const std::size_t offset = static_cast<std::size_t>(record - 1) * DIRECTORY_RECORD_SIZE;
  std::string image = read_directory_image(p, offset + DIRECTORY_RECORD_SIZE);
  image.replace(offset, DIRECTORY_RECORD_SIZE, e.encode());
  state_files(p).write_atomic(DIALING_DIRECTORY_FILE, image);
}

}  // namespace vox
