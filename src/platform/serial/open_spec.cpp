#include "platform/serial/open_spec.h"

#include <optional>
#include <vector>

#include "platform/base/errors.h"

namespace vox {

namespace {

// The longest modem-line wait anyone can type; longer values are a typing error, not a wish
// to wait for minutes.
constexpr int MAX_WAIT_MS = 65535;

[[noreturn]] void reject(std::string_view text, const std::string& why) {
  throw DeviceError(ERR_BAD_FILE_NAME, "serial parameters \"" + std::string(text) + "\": " + why);
}

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

// Blanks around a field are tolerated (the settings are typed by hand and numbers have
// historically been printed with a leading blank); blanks inside a field are not.
std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Digits only, no sign. nullopt when it is not a number or exceeds limit.
std::optional<int> parse_digits(std::string_view s, int limit) {
  if (s.empty()) return std::nullopt;
  long value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > limit) return std::nullopt;
  }
  return static_cast<int>(value);
}

// A plain decimal number with blanks around it allowed.
std::optional<int> parse_number(std::string_view s, int limit) { return parse_digits(trim_blanks(s), limit); }

std::vector<std::string_view> split_commas(std::string_view s) {
  std::vector<std::string_view> items;
  for (;;) {
    std::size_t comma = s.find(',');
    items.push_back(s.substr(0, comma));
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  return items;
}

// CSn, DSn and CDn name the wait for one modem line; nullptr for any other word.
int* wait_field(OpenSpec& spec, std::string_view word) {
  if (word.substr(0, 2) == "CS") return &spec.cts_ms;
  if (word.substr(0, 2) == "DS") return &spec.dsr_ms;
  if (word.substr(0, 2) == "CD") return &spec.cd_ms;
  return nullptr;
}

// The number after a wait word; the word alone, or with 0, means "do not check".
int parse_wait(std::string_view text, std::string_view word) {
  std::string_view rest = word.substr(2);
  if (trim_blanks(rest).empty()) return 0;
  std::optional<int> n = parse_number(rest, MAX_WAIT_MS);
  if (!n) reject(text, "bad wait in option " + std::string(word));
  return *n;
}

}  // namespace

std::optional<int> parse_line_speed(std::string_view digits) {
  std::optional<int> speed = parse_digits(digits, MAX_SPEED);
  if (speed == 0) return std::nullopt;
  return speed;
}

OpenSpec parse_open_spec(std::string_view text) {
  OpenSpec spec;
  std::string port = upper(text.substr(0, 5));
  if (port == "COM1:") {
    spec.port = 1;
  } else if (port == "COM2:") {
    spec.port = 2;
  } else {
    reject(text, "the port must be COM1: or COM2:");
  }

  std::vector<std::string_view> items = split_commas(text.substr(5));
  if (items.size() < 4) reject(text, "speed, parity, data bits and stop bits are all needed");

  // Any speed is taken here; whether the device can run at it is its own answer at open.
  std::optional<int> speed = parse_line_speed(trim_blanks(items[0]));
  if (!speed) reject(text, "unsupported speed");
  spec.speed = *speed;

  std::string parity = upper(trim_blanks(items[1]));
  if (parity.size() != 1 || std::string_view("NEOMS").find(parity[0]) == std::string_view::npos) {
    reject(text, "parity must be N, E, O, M or S");
  }
  spec.parity = parity[0];

  std::optional<int> data_bits = parse_number(items[2], 99);
  if (!data_bits || *data_bits < 4 || *data_bits > 8) reject(text, "data bits must be 4 to 8");
  spec.data_bits = *data_bits;

  std::optional<int> stop_bits = parse_number(items[3], 9);
  if (!stop_bits || *stop_bits < 1 || *stop_bits > 2) reject(text, "stop bits must be 1 or 2");
  spec.stop_bits = *stop_bits;

  // RS only changes the default CTS wait: an explicit CSn, before or after it, still counts.
  bool cts_given = false;
  for (std::size_t i = 4; i < items.size(); ++i) {
    std::string word = upper(trim_blanks(items[i]));
    if (word.empty()) reject(text, "empty option word");
    if (word == "RS") {
      spec.raise_rts = false;
    } else if (word == "LF") {
      spec.lf_after_cr = true;
    } else if (word == "PE") {
      spec.report_parity = true;
    } else if (int* wait = wait_field(spec, word)) {
      *wait = parse_wait(text, word);
      cts_given = cts_given || wait == &spec.cts_ms;
    } else {
      reject(text, "unknown option " + word);
    }
  }
  if (!spec.raise_rts && !cts_given) spec.cts_ms = 0;
  return spec;
}

}  // namespace vox
