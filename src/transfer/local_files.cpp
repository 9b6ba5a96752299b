#include "transfer/local_files.h"

#include <cstdint>

#include "core/console_io.h"
#include "core/constants.h"
#include "core/failure.h"
#include "core/printer_io.h"
#include "core/recovery.h"
#include "core/row25.h"
#include "transfer/file_request.h"
#include "transfer/text_file.h"
#include "transfer/text_receive.h"
#include "transfer/transfer_commands.h"

namespace vox {

namespace {

// Lines of a page and the columns of a screen row as the viewer counts them.
constexpr int PAGE_ROWS = 20;
constexpr std::size_t ROW_WIDTH = 80;
// Columns of each row in a screendump: the last column is left out.
constexpr int DUMP_COLUMNS = SCREEN_COLS - 1;
const std::string ALT_V = std::string(1, '\0') + chr(keycode::ALT_V);

// A DOS text file read line by line, one record at a time so that a file of any size can
// be viewed. A line ends at CR, with an LF right after it skipped; a lone LF ends a line
// too, so that files from this host page by their lines. NUL bytes are dropped; a line
// longer than MAX_LINE goes on as the next line. The file ends at its physical end or at
// its first SUB.
class TextLineReader {
 public:
  static constexpr std::size_t MAX_LINE = 255;

  void open(DosFiles& files, const std::string& name) {
    file_.open(files, name, false);
    size_ = file_.size_bytes();
  }
  bool at_end() {
    const int c = peek();
    return c < 0 || c == SUB;
  }
  // ERR_INPUT_PAST_END at the end of the file.
  std::string read_line() {
    if (at_end()) throw DeviceError(ERR_INPUT_PAST_END, "end of file");
    std::string line;
    for (int c; (c = peek()) >= 0 && c != SUB;) {
      if (c == CR) {
        ++pos_;
        if (peek() == LF) ++pos_;
        break;
      }
      if (c == LF) {
        ++pos_;
        break;
      }
      if (c == 0) {
        ++pos_;
        continue;
      }
      if (line.size() == MAX_LINE) break;
      line.push_back(static_cast<char>(c));
      ++pos_;
    }
    return line;
  }
  void close() { file_.close(); }

 private:
  // The next byte, or -1 at the physical end.
  int peek() {
    if (pos_ >= block_.size()) {
      const std::uint64_t next = start_ + block_.size();
      if (next >= size_) return -1;
      block_ = file_.read(static_cast<int>(next / RECORD_SIZE) + 1);
      if (size_ - next < block_.size()) block_.resize(size_ - next);
      start_ = next;
      pos_ = 0;
    }
    return static_cast<unsigned char>(block_[pos_]);
  }

  RecordFile file_;
  std::uint64_t size_ = 0;
  std::uint64_t start_ = 0;  // file offset of block_
  std::string block_;
  std::size_t pos_ = 0;
};

void open_named_file(Program& p, TextLineReader& in) {
  // The prompt has just opened this name; a file gone since is reported as there.
  at_site(OPEN_REQUEST_FILE, [&] { in.open(p.dev.files, p.st.transfer.view_file_name); });
}

// The viewed line on the printer as well, straight to the device. It is printer output like
// the terminal's, so a printer that fails turns printout off and the viewing goes on.
void print_viewed_line(Program& p, const std::string& line) {
  const Resume r = guarded(p, [&] {
    at_site(TERMINAL_LOOP_PRINTER, [&] { printer_call([&] { p.dev.printer.write(line + CR); }); });
  });
  if (r != Resume::None && r != Resume::AbandonPrinterOutput) pass_on(r);
}

// One page: 20 rows' worth of lines, a long line counting once for every full 80 columns
// beyond the first row. Past the end of the file the reads fail and the page just ends.
void view_page(Program& p, TextLineReader& in) {
  int rows = 1;
  do {
    std::string line;
    bool got = false;
    const Resume r = guarded(p, [&] {
      line = at_site(VIEW_READ_LINE, [&] { return in.read_line(); });
      got = true;
    });
    if (r != Resume::None && r != Resume::ViewNextLine) pass_on(r);
    if (got) {
      if (line.size() < ROW_WIDTH) {
        print_line(p, line);
      } else {
        // The screen wraps it by itself; the next line goes on where it ends.
        print(p, line);
        if (line.size() > ROW_WIDTH) rows += static_cast<int>(line.size() / ROW_WIDTH);
      }
      if (p.st.terminal.printout_on) print_viewed_line(p, line);
    }
    ++rows;
  } while (rows <= PAGE_ROWS);
}

// Until Space (true) or Alt-V (false); other keys beep.
bool next_page_wanted(Program& p) {
  for (;;) {
    const std::string k = wait_key(p);
    if (k == " ") return true;
    if (k == ALT_V || cancel_key(p, k)) return false;
    beep(p);
  }
}

std::string dump_rows(Program& p) {
  std::string text;
  text.reserve((DUMP_COLUMNS + 2) * (TEXT_ROWS + 3) + 64);
  for (int row = 1; row <= TEXT_ROWS; ++row) {
    for (int col = 1; col <= DUMP_COLUMNS; ++col) text.push_back(static_cast<char>(p.dev.screen.char_at(row, col)));
    text += "\r\n";
  }
  return text;
}

std::string dump_trailer(Program& p) {
  return std::string(DUMP_COLUMNS, '-') + "\r\n*** VOXLINE III SCREENDUMP - " + p.dev.clock.date_text() + " at " +
         p.dev.clock.time_of_day() + " ***\r\n" + std::string(DUMP_COLUMNS, '=') + "\r\n";
}

// After a failure while dumping: the file still gets its end mark if the disk takes it; the
// user has already been told what went wrong.
void close_dump_quietly(AppendFile& dump) {
  if (!dump.is_open()) return;
  try {
    close_text_append(dump);
  } catch (const DeviceError&) {
  }
}

// A beep, a blank line and the message on its own line: how these commands announce
// themselves and how viewing ends.
void announce(Program& p, const std::string& text) {
  beep(p);
  print_line(p);
  print_line(p, text);
}

}  // namespace

void view_command(Program& p) {
  show_free_space(p, p.st.applied.logged_drive);
  announce(p, "===VIEW A FILE===");
  if (prompt_file_spec(p, FileCommand::View)) view_file(p);
}

void view_file(Program& p) {
  ProgramState& s = p.st;
  TextLineReader in;
  open_named_file(p, in);
  s.terminal.status_text = " Viewing " + s.transfer.last_view_spec + "  Press <space> to continue  (Alt-V to terminate)";
  show_status(p);
  print(p, "\r\r\r");
  for (;;) {
    if (at_site(VIEW_READ_LINE, [&] { return in.at_end(); })) {
      announce(p, "===END OF FILE " + s.transfer.view_file_name + " ===");
      break;
    }
    view_page(p, in);
    if (!next_page_wanted(p)) {
      announce(p, "===VIEWING OF FILE " + s.transfer.view_file_name + " TERMINATED===");
      break;
    }
  }
  in.close();
  // The status line reaches past the help line's end: blanked first.
  restore_row25(p);
}

void delete_command(Program& p) {
  announce(p, "===DELETE A FILE===");
  if (prompt_file_spec(p, FileCommand::Delete)) delete_file(p);
}

void delete_file(Program& p) {
  ProgramState& s = p.st;
  TextLineReader in;
  open_named_file(p, in);
  print_line(p, "***The first 5 lines are:");
  at_site(DELETE_FILE, [&] {
    for (int i = 0; i < 5; ++i)
      if (!in.at_end()) print_line(p, in.read_line());
  });
  print(p, "***ARE YOU SURE (y/n)?");
  const std::string answer = answer_key(p);
  print_line(p);
  in.close();
  if (answer == "Y") {
    at_site(DELETE_FILE, [&] { p.dev.files.remove(s.transfer.view_file_name); });
    beep(p);
    print_line(p, " (deleted)");
  } else {
    print_line(p, " (not deleted)");
  }
  print_line(p, PROCEED_NOTICE);
}

void screendump_command(Program& p) {
  ProgramState& s = p.st;
  p.dev.speaker.tone(440, 2);
  // Its own file: a text capture in progress keeps its file and goes on afterwards.
  AppendFile dump;
  const Resume r = guarded(p, [&] {
    at_site(OPEN_SCREENDUMP, [&] { open_text_append(p.dev.files, dump, s.applied.screendump_file); });
    s.terminal.status_text = " Appending to " + s.applied.screendump_file + " at " + p.dev.clock.time_of_day();
    show_status(p);
    at_site(WRITE_SCREENDUMP, [&] {
      dump.write(dump_rows(p));
      dump.write(dump_trailer(p));
      close_text_append(dump);
    });
  });
  if (r != Resume::None) {
    close_dump_quietly(dump);
    if (r == Resume::EndTextReceive) {
      // The disk filled while a capture runs: the capture cannot go on either.
      end_receive(p);
      return;
    }
    if (r != Resume::EndScreendump) pass_on(r);
  }
  p.dev.speaker.tone(660, 2);
  beep(p);
  restore_row25(p);
  restore_cursor(p);
}

}  // namespace vox
