#include "keys/alt_keys.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/console_io.h"
#include "core/constants.h"
#include "core/failure.h"
#include "core/line_editor.h"
#include "core/programmable_keys.h"
#include "core/recovery.h"
#include "core/row25.h"
#include "platform/files/text_items.h"

namespace vox {

namespace {

// A key file holds ten short lines; more than this is never read, so a large file picked
// by mistake costs nothing.
constexpr int LOAD_READ_LIMIT = 64 * 1024;

const std::string BAR_R = chr(181);  // the right end of the dialogue's text

void back_to_terminal_position(Program& p) { restore_cursor(p); }

void choose_digit(Program& p, const std::string& k) {
  ProgramState& s = p.st;
  if (k.size() != 1 || k[0] < '0' || k[0] > '9') {
    beep(p);
    return;
  }
  s.keys.alt_entry_number = k[0] == '0' ? 10 : k[0] - '0';
  s.keys.alt_awaiting_digit = false;
  s.keys.alt_entry_active = true;
  locate(p, 25, 1);
  normal_colors(p);
  print(p, std::string(5, '\x10') + " Alt-" + number_text(s.keys.alt_entry_number) + chr(198) + "    " + BAR_R);
}

void finish_entry(Program& p) {
  ProgramState& s = p.st;
  std::string& key = p.alt_keys[s.keys.alt_entry_number - 1];
  if (s.keys.alt_entry_text == " ")
    key.clear();
  else if (!s.keys.alt_entry_text.empty())
    key = s.keys.alt_entry_text;
  s.keys.alt_entry_text.clear();
  s.keys.alt_entry_active = false;
  draw_alt_summary(p);
}

void type_into_entry(Program& p, const std::string& k) {
  ProgramState& s = p.st;
  std::string& text = s.keys.alt_entry_text;
  if (k.size() == 1 && k[0] == BS) {
    if (!text.empty()) {
      print(p, ERASE_LEFT);
      text.pop_back();
    }
    return;
  }
  if (k.size() == 1 && k[0] == CR) {
    finish_entry(p);
    return;
  }
  // A two-byte key adds both bytes; it may not carry the text past the limit either.
  if (static_cast<int>(text.size() + k.size()) > ALT_TEXT_MAX) {
    locate(p, 25, 65);
    print(p, BAR_R);
    beep(p);
    print(p, "(max 50 chrs.)");
    return;
  }
  const auto first = static_cast<unsigned char>(k[0]);
  if (k.size() == 1 && first >= 32) {
    print(p, k);
  } else {
    hi_colors(p);
    print(p, chr(first + 64));
    normal_colors(p);
  }
  print(p, "    " + BAR_R);
  if (k.size() == 1 && !s.applied.cr_substitute.empty() && k[0] == s.applied.cr_substitute[0])
    text.push_back(CR);
  else
    text += k;
}

// Codes the recovery routine acts on for a disk as a whole; everything else while reading
// a key file only means the rest of the file cannot be read.
bool is_disk_error(int code) {
  return code == ERR_TOO_MANY_FILES || code == ERR_WRITE_PROTECTED || code == ERR_DISK_NOT_READY;
}

// Runs a file operation at its site. A name the file system rejects asks for the name
// again instead of ending the program; "not found" is the recovery routine's.
template <class F>
void file_step(Program& p, SiteNumber site, Resume restart, F&& f) {
  try {
    at_site(site, std::forward<F>(f));
  } catch (const DeviceError& e) {
    if (e.code() != ERR_BAD_FILE_NAME) throw;
    failure_reason(p, e.code());
    beep(p);
    print_line(p, "*** " + p.st.terminal.status_text + " Try again.");
    pass_on(restart);
  }
}

// A key file to load or save that is not there: the command asks again.
Resume alt_file_not_found(Program& p, Resume restart) {
  beep(p);
  print_line(p, "===File NOT FOUND===");
  return restart;
}
Resume alt_load_file_not_found(Program& p, const Fault&) { return alt_file_not_found(p, Resume::AltLoadRestart); }
Resume alt_save_file_not_found(Program& p, const Fault&) { return alt_file_not_found(p, Resume::AltSaveRestart); }

constexpr RecoveryRow KEYS_ROWS[] = {
    {"alt load file", OPEN_ALT_LOAD_FILE, only({ERR_FILE_NOT_FOUND}), alt_load_file_not_found},
    {"alt save file", CREATE_ALT_SAVE_FILE, only({ERR_FILE_NOT_FOUND}), alt_save_file_not_found},
};

// A command that starts again from its prompt when the recovery says so.
template <class F>
void restartable(Program& p, Resume restart, F&& once) {
  for (;;) {
    Resume r = guarded(p, once);
    if (r == Resume::None) return;
    if (r != restart) pass_on(r);
  }
}

bool refused_during_transfer(Program& p, const char* message) {
  if (!p.st.transfer.transmit_active && !p.st.transfer.receive_active) return false;
  beep(p);
  print_line(p, message);
  beep(p);
  print_line(p, "===CANCELLED===");
  return true;
}

// The prompt of Alt-U and Alt-I. False when the user gave no name.
bool ask_file_name(Program& p, const char* prompt) {
  beep(p);
  print_line(p, prompt);
  p.st.terminal.input_max = ALT_FILE_NAME_MAX;
  read_line(p);
  print_line(p);
  if (!p.st.terminal.input_line.empty()) return true;
  beep(p);
  print_line(p, "===CANCELLED===");
  return false;
}

std::string with_substitute(std::string text, const std::string& sub) {
  if (!sub.empty()) std::replace(text.begin(), text.end(), CR, sub[0]);
  return text;
}

void save_once(Program& p) {
  if (!ask_file_name(p, "SPECIFY FILENAME TO SAVE INTO === : ")) return;
  const std::string name = p.st.terminal.input_line;
  clear_screen(p);
  std::string file;
  std::string shown[ALT_NUMBER_KEYS];
  for (int n = 1; n <= ALT_NUMBER_KEYS; ++n) {
    shown[n - 1] = with_substitute(p.alt_keys[n - 1], p.st.applied.cr_substitute);
    file += quoted_items_line({shown[n - 1]});
  }
  // Written whole, so an existing file is replaced in one step and never left half-written.
  file_step(p, CREATE_ALT_SAVE_FILE, Resume::AltSaveRestart, [&] { p.dev.files.write_atomic(name, file); });
  for (int n = 1; n <= ALT_NUMBER_KEYS; ++n) print_line(p, "Alt-" + number_text(n) + " = " + shown[n - 1]);
  beep(p);
  print_line(p, "Alt-1 THRU Alt-0 SAVED INTO:" + name);
}

// The start of the file, up to LOAD_READ_LIMIT bytes. A read that fails part way keeps
// the whole lines read before it; `failed` tells.
std::string read_key_file(RecordFile& f, bool& failed) {
  std::string data;
  failed = false;
  try {
    at_site(READ_ALT_LOAD_FILE, [&] {
      const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(f.size_bytes(), LOAD_READ_LIMIT));
      for (int n = 1; data.size() < size; ++n) data += f.read(n);
      data.resize(size);
    });
  } catch (const DeviceError& e) {
    if (is_disk_error(e.code())) throw;
    failed = true;
    std::size_t end = data.find_last_of("\r\n");
    data.erase(end == std::string::npos ? 0 : end + 1);
  }
  return data;
}

// The items of a file in exactly the form save_once writes, one quoted key a line: a
// key's own quote before a comma stays in it, which the general item rules cannot tell.
// Empty when the data is in any other form (the general rules then read it).
std::optional<std::vector<std::string>> written_lines(const std::string& data) {
  std::vector<std::string> items;
  size_t pos = 0;
  while (pos < data.size() && items.size() < static_cast<size_t>(ALT_NUMBER_KEYS)) {
    if (data[pos] != '"') return std::nullopt;
    const size_t end = data.find("\"\r\n", pos + 1);
    if (end == std::string::npos) return std::nullopt;
    items.push_back(data.substr(pos + 1, end - pos - 1));
    pos = end + 3;
  }
  return items;
}

void load_once(Program& p) {
  if (!ask_file_name(p, "SPECIFY FILENAME TO LOAD FROM === : ")) return;
  const std::string name = p.st.terminal.input_line;
  clear_screen(p);
  RecordFile f;
  file_step(p, OPEN_ALT_LOAD_FILE, Resume::AltLoadRestart, [&] { f.open(p.dev.files, name, false); });
  bool failed = false;
  std::string data = read_key_file(f, failed);
  f.close();
  const std::optional<std::vector<std::string>> lines = written_lines(data);
  TextItemReader items(std::move(data));
  const std::string& sub = p.st.applied.cr_substitute;
  int n = 0;
  const auto next = [&](std::string& item) {
    if (!lines) return items.next(item);
    if (n >= static_cast<int>(lines->size())) return false;
    item = (*lines)[n];
    return true;
  };
  for (std::string item; n < ALT_NUMBER_KEYS && next(item);) {
    ++n;
    print_line(p, "Alt-" + number_text(n) + " = " + item);
    if (!sub.empty()) std::replace(item.begin(), item.end(), sub[0], CR);
    if (item.size() > static_cast<std::size_t>(ALT_TEXT_MAX)) item.resize(ALT_TEXT_MAX);
    p.alt_keys[n - 1] = std::move(item);
  }
  beep(p);
  if (n < ALT_NUMBER_KEYS) {
    // A short or damaged file: what it held is kept, the rest stays as it was.
    const std::string rest = n == ALT_NUMBER_KEYS - 1 ? "Alt-0 is unchanged."
                                                    : "Alt-" + std::to_string((n + 1) % 10) + " to Alt-0 are unchanged.";
    print_line(p, "*** Only" + number_text(n) + "of the 10 keys could be read; " + rest);
    return;
  }
  print_line(p, "Alt-1 THRU Alt-0 LOADED FROM:" + name);
}

}  // namespace

std::span<const RecoveryRow> keys_recovery_rows() { return KEYS_ROWS; }

void start_alt_entry(Program& p) {
  ProgramState& s = p.st;
  beep(p);
  locate(p, 25, 1);
  normal_colors(p);
  print(p, "  set Alt-(1-0):  " + BAR_R);
  s.keys.alt_entry_text.clear();
  s.keys.alt_awaiting_digit = true;
  // From here the keyboard belongs to the dialogue, the digit wait included; the loop
  // keeps showing received text and hands each pass to alt_entry_step.
  s.keys.alt_entry_active = true;
  back_to_terminal_position(p);
}

bool alt_entry_step(Program& p) {
  ProgramState& s = p.st;
  if (!s.keys.alt_entry_active && !s.keys.alt_awaiting_digit) return false;
  s.keys.alt_entry_active = true;
  for (;;) {
    locate(p, 25, s.keys.alt_awaiting_digit ? 17 : 15 + static_cast<int>(s.keys.alt_entry_text.size()));
    std::string k = at_site(TERMINAL_LOOP_KEYS, [&] { return p.dev.keys.poll_key(); });
    if (k.empty()) {
      if (at_site(TERMINAL_LOOP_READ, [&] { return p.dev.line.bytes_waiting(); }) > 0) {
        back_to_terminal_position(p);
        return true;
      }
      p.dev.waiter.wait(true, true, std::nullopt);
      continue;
    }
    if (s.keys.alt_awaiting_digit)
      choose_digit(p, k);
    else
      type_into_entry(p, k);
    back_to_terminal_position(p);
    return false;
  }
}

void save_alt_keys(Program& p) {
  if (refused_during_transfer(p, "ALT-1/0 KEYS CANNOT BE SAVED  DURING FILE OPERATIONS")) return;
  restartable(p, Resume::AltSaveRestart, [&] { save_once(p); });
}

void load_alt_keys(Program& p) {
  if (refused_during_transfer(p, "ALT-1/0 KEYS CANNOT BE LOADED DURING FILE OPERATIONS")) return;
  restartable(p, Resume::AltLoadRestart, [&] { load_once(p); });
}

}  // namespace vox
