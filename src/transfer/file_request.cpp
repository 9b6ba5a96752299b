#include "transfer/file_request.h"

#include <cctype>
#include <memory>
#include <optional>
#include <vector>

#include "core/console_io.h"
#include "core/constants.h"
#include "core/failure.h"
#include "core/line_editor.h"
#include "core/programmable_keys.h"
#include "core/recovery.h"
#include "core/row25.h"
#include "core/settings.h"
#include "transfer/number_format.h"
#include "transfer/protocol_transfer.h"
#include "transfer/text_file.h"
#include "transfer/text_receive.h"
#include "transfer/text_transmit.h"
#include "transfer/transfer_commands.h"

namespace vox {

namespace {

constexpr const char* SPEC_PROMPT = "   specification:";
constexpr int SPEC_COLUMN = 18;  // where the answer starts
constexpr int SPEC_MAX = 128;

// The start text of an answer from its first key, or nullopt for a key that only beeps.
std::optional<std::string> start_text(Program& p, const std::string& key) {
  if (key.size() != 2) return key;
  return programmable_key_text(p, static_cast<unsigned char>(key[1]));
}

// Where the command keeps its last specification; delete keeps none.
std::string* last_spec(ProgramState& s, FileCommand command) {
  switch (command) {
    case FileCommand::Receive: return &s.transfer.last_receive_spec;
    case FileCommand::Transmit: return &s.transfer.last_transmit_spec;
    case FileCommand::View: return &s.transfer.last_view_spec;
    case FileCommand::Delete: return nullptr;
  }
  return nullptr;
}

// The receive or transmit mode back to text, until an option says otherwise.
void reset_mode(ProgramState& s, FileCommand command) {
  if (command == FileCommand::Receive) {
    s.transfer.receive_mode = ReceiveMode::Text;
    s.transfer.receive_protocol = Protocol::Checksum;
  }
  if (command == FileCommand::Transmit) {
    s.transfer.transmit_mode = TransmitMode::Text;
    s.transfer.transmit_protocol = Protocol::Checksum;
  }
}

// The protocols beyond the checksum XMODEM, by the letters that had no effect before: C
// receives asking for CRC, K transmits 1K blocks, Y and Z are YMODEM and ZMODEM both ways.
std::optional<Protocol> protocol_option(const std::string& option, FileCommand command) {
  if (command != FileCommand::Receive && command != FileCommand::Transmit) return std::nullopt;
  if (option == "C" && command == FileCommand::Receive) return Protocol::Crc;
  if (option == "K" && command == FileCommand::Transmit) return Protocol::OneK;
  if (option == "Y") return Protocol::Ymodem;
  if (option == "Z") return Protocol::Zmodem;
  return std::nullopt;
}

bool batch(Protocol pr) { return pr == Protocol::Ymodem || pr == Protocol::Zmodem; }

// Takes the option after the first "=" off file_spec and applies it.
void apply_option(ProgramState& s, FileCommand command) {
  const std::size_t eq = s.transfer.file_spec.find('=');
  if (eq == std::string::npos) return;
  const std::string option = s.transfer.file_spec.substr(eq + 1);
  s.transfer.file_spec.erase(eq);
  if (option == "X") {
    if (command == FileCommand::Receive) s.transfer.receive_mode = ReceiveMode::Xmodem;
    if (command == FileCommand::Transmit) s.transfer.transmit_mode = TransmitMode::Xmodem;
    return;
  }
  if (std::optional<Protocol> pr = protocol_option(option, command)) {
    if (command == FileCommand::Receive) {
      s.transfer.receive_mode = ReceiveMode::Xmodem;
      s.transfer.receive_protocol = *pr;
    } else {
      s.transfer.transmit_mode = TransmitMode::Xmodem;
      s.transfer.transmit_protocol = *pr;
    }
    return;
  }
  // Binary and paced belong to the transmit. At the other prompts they must not reach a
  // transmit that may be running between records.
  if (command != FileCommand::Transmit) return;
  if (option == "B") {
    s.transfer.transmit_mode = TransmitMode::Binary;
  } else if (!option.empty() && option[0] == 'P') {
    s.transfer.transmit_mode = TransmitMode::Paced;
    s.transfer.pacing_text = option.substr(1);
    s.transfer.pacing_value = transfer_number(s.transfer.pacing_text);
  }
}

// Reads the answer into file_spec, with the logged drive in front and the option still on.
enum class Answer { Cancelled, Listed, Given };

Answer read_answer(Program& p, FileCommand command) {
  ProgramState& s = p.st;
  std::string text;
  for (;;) {
    const std::string key = wait_key(p);
    if (key == "\r" || key == std::string(1, BS) || cancel_key(p, key)) {
      s.transfer.file_spec.clear();
      print_line(p);
      return Answer::Cancelled;
    }
    std::optional<std::string> t = start_text(p, key);
    if (!t) {
      beep(p);
      continue;
    }
    text = *t;
    break;
  }
  if (text == " ") text = last_spec(s, command) ? *last_spec(s, command) : s.transfer.file_spec;
  for (;;) {
    // The line editor, with the start text (or the pacing offer) already in the line.
    if (text.size() > static_cast<std::size_t>(SPEC_MAX)) text.resize(SPEC_MAX);
    // Shown as the editor shows typed characters, so a key string with control characters
    // in it cannot move the cursor away from the line being edited.
    show_input_text(p, text);
    s.terminal.input_line = text;
    s.terminal.input_max = SPEC_MAX;
    continue_line(p);
    s.transfer.file_spec = upper(s.terminal.input_line);
    print_line(p);
    show_cursor(p, true);
    if (s.transfer.file_spec.empty()) return Answer::Cancelled;
    if (s.transfer.file_spec[0] == '?') {
      list_files(p, s.transfer.file_spec.substr(1));
      return Answer::Listed;
    }
    // A ":" in the option ("=P:") says nothing about the drive.
    if (s.transfer.file_spec.substr(0, s.transfer.file_spec.find('=')).find(':') == std::string::npos)
      s.transfer.file_spec = s.applied.logged_drive + s.transfer.file_spec;
    if (std::string* last = last_spec(s, command)) *last = s.transfer.file_spec;
    if (s.transfer.file_spec.find('=') == std::string::npos && command == FileCommand::Transmit &&
        !s.applied.pacing_option.empty() && !s.transfer.pacing_offered) {
      // Offer the pacing default once, over the line just typed.
      s.transfer.pacing_offered = true;
      text = s.transfer.file_spec + s.applied.pacing_option;
      locate(p, p.dev.screen.cursor_row() - 1, SPEC_COLUMN);
      beep(p);
      continue;
    }
    return Answer::Given;
  }
}

// Opens the file the answer names for the command; failures go to the recovery.
void open_request_file(Program& p, FileCommand command) {
  ProgramState& s = p.st;
  at_site(OPEN_REQUEST_FILE, [&] {
    // A batch names its files itself (receive) or by a name that may be a pattern (transmit).
    if (command == FileCommand::Receive && s.transfer.receive_mode == ReceiveMode::Xmodem &&
        batch(s.transfer.receive_protocol))
      return check_batch_receive_dir(p, s.transfer.file_spec);
    if (command == FileCommand::Transmit && s.transfer.transmit_mode == TransmitMode::Xmodem &&
        batch(s.transfer.transmit_protocol))
      return check_batch_transmit_files(p, s.transfer.file_spec);
    switch (command) {
      case FileCommand::Receive: {
        auto f = std::make_unique<AppendFile>();
        if (s.transfer.receive_mode == ReceiveMode::Xmodem)
          f->open(p.dev.files, s.transfer.file_spec);
        else
          open_text_append(p.dev.files, *f, s.transfer.file_spec);
        if (p.capture) p.capture->close();
        p.capture = std::move(f);
        break;
      }
      case FileCommand::Transmit: {
        auto f = std::make_unique<RecordFile>();
        f->open(p.dev.files, s.transfer.file_spec, false);
        if (p.transmit_file) p.transmit_file->close();
        p.transmit_file = std::move(f);
        break;
      }
      case FileCommand::View:
      case FileCommand::Delete: {
        // View and delete read the file themselves; here it only has to open.
        RecordFile f;
        f.open(p.dev.files, s.transfer.file_spec, false);
        f.close();
        break;
      }
    }
  });
}

// One round of the prompt: true when the file is open and the command can go on.
enum class Round { Cancelled, Again, Opened };

Round prompt_round(Program& p, FileCommand command) {
  ProgramState& s = p.st;
  s.transfer.pacing_offered = false;
  print(p, SPEC_PROMPT);
  // A mode left by an earlier round that failed must not outlive the answer it came with.
  reset_mode(s, command);
  switch (read_answer(p, command)) {
    case Answer::Cancelled:
      beep(p);
      print_line(p, "===CANCELLED===");
      return Round::Cancelled;
    case Answer::Listed:
      return Round::Again;
    case Answer::Given:
      break;
  }
  apply_option(s, command);
  const bool xmodem = s.transfer.receive_mode == ReceiveMode::Xmodem || s.transfer.transmit_mode == TransmitMode::Xmodem;
  if ((xmodem || (command == FileCommand::Transmit && s.transfer.transmit_mode == TransmitMode::Binary)) && s.applied.data_bits != "8") {
    beep(p);
    print_line(p, "*** Automatically converting to 8 databits for XMODEM ***");
  }
  if (xmodem && s.applied.strip_count != 0) {
    beep(p);
    print_line(p, "*** Stripping disabled for XMODEM ***");
    s.applied.strip_count = 0;
  }
  open_request_file(p, command);
  print_line(p, std::string(s.transfer.file_spec.size() + 18, '='));
  return Round::Opened;
}

}  // namespace

namespace {

// The receive and transmit keys: a second press ends the transfer that runs, otherwise the
// prompt starts with the command's mode cleared.
void request(Program& p, FileCommand command, bool active, void (*end)(Program&), const char* heading) {
  if (active) {
    end(p);
    return;
  }
  reset_mode(p.st, command);
  beep(p);
  print_line(p);
  print_line(p, heading);
  if (!prompt_file_spec(p, command)) return;
  if (command == FileCommand::Receive)
    start_receive(p);
  else
    start_transmit(p);
}

}  // namespace

void receive_command(Program& p) {
  request(p, FileCommand::Receive, p.st.transfer.receive_active, end_receive, "===RECEIVE A FILE===");
}

void transmit_command(Program& p) {
  request(p, FileCommand::Transmit, p.st.transfer.transmit_active, terminate_transmit, "===TRANSMIT A FILE===");
}

bool prompt_file_spec(Program& p, FileCommand command) {
  ProgramState& s = p.st;
  for (;;) {
    Round round = Round::Again;
    const Resume r = guarded(p, [&] { round = prompt_round(p, command); });
    if (r == Resume::FileSpecPrompt) continue;
    if (r != Resume::None) pass_on(r);
    if (round == Round::Cancelled) return false;
    if (round == Round::Opened) break;
  }
  // The command's own work takes the name over.
  TransferState& t = s.transfer;
  switch (command) {
    case FileCommand::Receive: t.receive_file_name = t.file_spec; break;
    case FileCommand::Transmit: t.transmit_file_name = t.file_spec; break;
    case FileCommand::View:
    case FileCommand::Delete: t.view_file_name = t.file_spec; break;
  }
  return true;
}

namespace {

// "NAME    .EXT" in 12 columns; a name that does not fit is shown whole. Control
// characters in a name on the host disk show as "?".
std::string listing_entry(std::string name) {
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  const std::size_t dot = name.rfind('.');
  std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.size() < 8) base.resize(8, ' ');
  if (ext.size() < 3) ext.resize(3, ' ');
  return base + (dot == std::string::npos ? " " : ".") + ext;
}

}  // namespace

void list_files(Program& p, const std::string& rest) {
  ProgramState& s = p.st;
  std::string pattern;
  if (rest.empty()) {
    pattern = s.applied.logged_drive + "*.*";
  } else {
    pattern = rest[0] == ' ' ? rest.substr(1) : rest;
    const std::size_t colon = pattern.find(':');
    if (colon == std::string::npos)
      pattern = s.applied.logged_drive + pattern;
    else if (colon + 1 == pattern.size())
      pattern += "*.*";
  }
  print_line(p);
  show_free_space(p, pattern.substr(0, 2));
  const Resume r = guarded(p, [&] {
    at_site(LIST_FILES, [&] {
      const std::vector<std::string> names = p.dev.files.list(pattern);
      if (names.empty()) throw DeviceError(ERR_FILE_NOT_FOUND, pattern + ": no match");
      for (std::size_t i = 0; i < names.size(); ++i) {
        print(p, listing_entry(names[i]));
        if (i % 6 == 5 || i + 1 == names.size())
          print_line(p);
        else
          print(p, " ");
      }
    });
  });
  if (r == Resume::FileListReturn) return;
  if (r != Resume::None) pass_on(r);
  print_line(p);
}

void show_free_space(Program& p, const std::string& drive) {
  // The drive named, when it is a letter; anything else stands for B, as it always has.
  char letter = 'B';
  if (drive.size() == 2 && drive[1] == ':' && std::isalpha(static_cast<unsigned char>(drive[0])))
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(drive[0])));
  std::uint64_t bytes = 0;
  const Resume r = guarded(p, [&] {
    at_site(FREE_SPACE_PROBE, [&] { bytes = p.dev.files.free_space(letter); });
  });
  if (r == Resume::FreeSpaceAbandon) return;
  if (r != Resume::None && r != Resume::FreeSpaceContinue) pass_on(r);
  // Counted in whole 512-byte sectors.
  const double free_bytes = static_cast<double>(bytes / 512 * 512);
  print_line(p, drive + " Drive Free Space = " + single_text(free_bytes));
}

void restore_row25(Program& p) { refresh_row25(p); }

void set_xmodem_frame(Program& p) {
  p.dev.line.set_frame(p.st.applied.control_port, XMODEM_PARITY, XMODEM_DATA_BITS);
}

void restore_line_frame(Program& p) {
  const ProgramState& s = p.st;
  const char parity = s.applied.parity.empty() ? 'N' : s.applied.parity[0];
  p.dev.line.set_frame(s.applied.control_port, parity, static_cast<int>(numeric_value(s.applied.data_bits)));
}

}  // namespace vox
