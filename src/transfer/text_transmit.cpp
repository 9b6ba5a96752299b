#include "transfer/text_transmit.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/console_io.h"
#include "core/constants.h"
#include "core/failure.h"
#include "core/row25.h"
#include "transfer/file_request.h"
#include "transfer/number_format.h"
#include "transfer/protocol_transfer.h"
#include "transfer/transfer_hooks.h"
#include "transfer/xmodem.h"

namespace vox {

namespace {

// A text, binary or paced transmit's counters, kept between the passes of the terminal
// loop (one record goes out per pass). Lengths are counted exactly, so files of any size end
// where they end.
struct TextTransmit final : CommandWork {
  long long file_length = 0;
  long long records_sent = 0;
  double chars_per_minute = 0;
  bool xoff_paused = false;
  bool pacing_key_pending = false;
  // Where a paced record stopped by a command key goes on (0: the next record is new).
  int record_resume = 0;
};

TextTransmit& work(Program& p) {
  if (!p.transmit_work) p.transmit_work = std::make_unique<TextTransmit>();
  return static_cast<TextTransmit&>(*p.transmit_work);
}

constexpr int PROGRESS_COLUMN = 74;
// The longest pacing pause: the silent tone lasts at most this long.
constexpr double MAX_PAUSE_TICKS = 2048;

bool paced(const ProgramState& s) { return s.transfer.transmit_mode == TransmitMode::Paced; }
bool binary(const ProgramState& s) { return s.transfer.transmit_mode == TransmitMode::Binary; }

void send(Program& p, std::string_view bytes) {
  if (bytes.empty()) return;
  at_site(TEXT_TRANSMIT, [&] { p.dev.line.write(bytes); });
}

// Everything waiting on the line, reading again while bytes keep arriving.
std::string read_waiting(Program& p) {
  std::string got;
  at_site(TEXT_TRANSMIT, [&] {
    while (std::size_t n = p.dev.line.bytes_waiting()) got += p.dev.line.read(n);
  });
  return got;
}

void wait_transmitter_empty(Program& p) {
  // The device has no event for an empty transmitter: look once a tick.
  while (!at_site(TEXT_TRANSMIT, [&] { return p.dev.line.transmitter_empty(p.st.applied.control_port); }))
    p.dev.waiter.wait(false, false, p.dev.clock.now_ms() + ticks_to_ms(1));
}

// After each line of a paced transmit: a pause, or the remote's prompt, or a key. In a
// record other than the last a command key ends the wait and is kept for the dispatch.
void pacing_wait(Program& p, bool last_record) {
  ProgramState& s = p.st;
  TextTransmit& t = work(p);
  for (;;) {
    wait_transmitter_empty(p);
    if (s.transfer.pacing_value > 0) {
      pause_ticks(p, std::min(s.transfer.pacing_value * 18, MAX_PAUSE_TICKS));
      return;
    }
    const std::string got = read_waiting(p);
    print(p, got);
    const std::string seen = got.empty() ? std::string(1, '\0') : got.size() > 128 ? std::string() : got;
    if (seen.find(s.transfer.pacing_text) != std::string::npos) return;
    const std::string key = p.dev.keys.poll_key();
    if (key == " ") return;
    if (key.size() == 2) {
      if (!last_record) {
        s.terminal.key_text = key;
        t.pacing_key_pending = true;
      }
      return;
    }
    if (key.empty()) p.dev.waiter.wait(true, true, std::nullopt);
  }
}

// Bytes for the line and for the screen, sent out before each pacing wait.
struct Outgoing {
  std::string line, screen;
  void flush(Program& p) {
    send(p, line);
    print(p, screen);
    line.clear();
    screen.clear();
  }
};

// A paced record other than the last, from byte `from`: each CR goes out as a blank and a
// CR and is followed by the pacing wait. Returns true when a command key stopped it.
bool send_paced_record(Program& p, const std::string& record, int from) {
  TextTransmit& t = work(p);
  Outgoing out;
  for (int i = from; i < RECORD_SIZE; ++i) {
    const char c = record[i];
    if (c == LF) continue;
    if (c == CR) {
      out.line += " \r";
      out.screen += '\r';
      out.flush(p);
      pacing_wait(p, false);
      if (t.pacing_key_pending) {
        // The rest of the record goes out when the transmit resumes.
        t.record_resume = i + 1 < RECORD_SIZE ? i + 1 : 0;
        return true;
      }
      continue;
    }
    out.line += c;
    out.screen += c;
  }
  out.flush(p);
  return false;
}

// The last record goes out byte by byte up to the end mark (text, paced) or the file's
// length (binary).
void send_last_record(Program& p, const std::string& record, long long n) {
  ProgramState& s = p.st;
  TextTransmit& t = work(p);
  long long position = (n - 1) * RECORD_SIZE;
  Outgoing out;
  for (int i = 0; i < RECORD_SIZE; ++i) {
    ++position;
    const char c = record[i];
    if (binary(s) && position > t.file_length) break;
    if (!binary(s) && c == SUB) break;
    if (paced(s) && c == LF) continue;
    out.line += c;
    if (paced(s) && c == CR) {
      out.screen += '\r';
      out.flush(p);
      pacing_wait(p, true);
      continue;
    }
    if (!binary(s) && c != LF) out.screen += c;
  }
  out.flush(p);
  read_waiting(p);
  finish_transmit(p);
}

// The remote's XOFF holds the transmit until its XON, or until the user gives up with Alt-O.
void xoff_check(Program& p) {
  TextTransmit& t = work(p);
  for (;;) {
    if (at_site(TEXT_TRANSMIT, [&] { return p.dev.line.bytes_waiting(); }) > 0) {
      const std::string got = read_waiting(p);
      if (got.find(XOFF) != std::string::npos) {
        t.xoff_paused = true;
        hi_colors(p);
        print(p, "<<XOFF>>");
        normal_colors(p);
      }
      if (t.xoff_paused && got.find(XON) != std::string::npos) {
        t.xoff_paused = false;
        return;
      }
    }
    if (!t.xoff_paused) return;
    const std::string key = p.dev.keys.poll_key();
    if (key.size() == 2 && static_cast<unsigned char>(key[1]) == keycode::ALT_O) {
      t.xoff_paused = false;
      return;
    }
    if (key.empty()) p.dev.waiter.wait(true, true, std::nullopt);
  }
}

void show_progress(Program& p, long long n) {
  const ProgramState& s = p.st;
  const TextTransmit& t = work(p);
  const double remain = static_cast<double>(t.file_length - n * RECORD_SIZE);
  std::string text;
  if (paced(s)) {
    text = picture_text(remain / static_cast<double>(t.file_length), 0, 2);
  } else {
    if (t.chars_per_minute <= 0) return;
    text = picture_text(remain / t.chars_per_minute, 3, 1);
  }
  show_status_figure(p, PROGRESS_COLUMN, text);
}

std::string without_lf(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), LF), text.end());
  return text;
}

void close_transmit_file(Program& p) {
  std::unique_ptr<RecordFile> f = std::move(p.transmit_file);
  if (f && f->is_open()) at_site(TEXT_TRANSMIT, [&] { f->close(); });
}

}  // namespace

void start_transmit(Program& p) {
  ProgramState& s = p.st;
  p.transmit_work = std::make_unique<TextTransmit>();
  TextTransmit& t = work(p);
  const bool xmodem = s.transfer.transmit_mode == TransmitMode::Xmodem;
  if (xmodem && (s.transfer.transmit_protocol == Protocol::Ymodem || s.transfer.transmit_protocol == Protocol::Zmodem)) {
    s.terminal.status_text = " Transmitting " + s.transfer.last_transmit_spec + " (ALT-T or PgUp to Terminate)";
    show_status(p);
    s.transfer.transmit_active = true;
    batch_transmit(p);
    return;
  }
  s.terminal.status_text = " Transmitting " + s.transfer.last_transmit_spec + " (ALT-T or PgUp to Terminate)" +
                  (xmodem ? "  # of blocks:" : paced(s) ? "  percent remain:" : "   min. remain:");
  show_status(p);
  const long long length = static_cast<long long>(
      at_site(TEXT_TRANSMIT, [&] { return p.transmit_file->size_bytes(); }));
  if (xmodem) {
    save_cursor(p);
    show_status_figure(p, PROGRESS_COLUMN, single_text(std::ceil(static_cast<double>(length) / RECORD_SIZE)));
    restore_cursor(p);
  } else if (s.terminal.messages_on) {
    send(p, "\r0 '===START OF FILE===" + chr(BEL) + "\r");
  }
  s.transfer.transmit_active = true;
  t.file_length = length;
  if (xmodem) {
    xmodem_transmit(p, length);
    return;
  }
  if (binary(s)) {
    print_line(p, "(sending file as binary...)");
    // A 7-bit line would lose the top bit of every byte.
    at_site(TEXT_TRANSMIT, [&] { set_xmodem_frame(p); });
  }
  t.chars_per_minute = transfer_number(s.applied.baud_rate) * 6;
  t.records_sent = 0;
  t.record_resume = 0;
  t.pacing_key_pending = false;
  save_cursor(p);
}

bool transmit_pass(Program& p) {
  ProgramState& s = p.st;
  TextTransmit& t = work(p);
  // A command that ran between records leaves the cursor below what it printed; the text
  // goes on from there rather than over it. (In split screen the cursor stays on row 25
  // and the saved place is the terminal's.)
  if (!s.terminal.split_screen_on) save_cursor(p);
  while (s.transfer.transmit_active && s.transfer.transmit_mode != TransmitMode::Xmodem) {
    if (!p.transmit_file || !p.transmit_file->is_open()) {
      // The file slot was lost (a reopen that failed): nothing more can be sent.
      terminate_transmit(p);
      return false;
    }
    const int from = t.record_resume;
    t.record_resume = 0;
    if (from == 0) ++t.records_sent;
    const long long n = t.records_sent;
    const int record_number = static_cast<int>(std::min<long long>(n, INT32_MAX));
    if (n * RECORD_SIZE >= t.file_length) {
      const std::string record = at_site(TEXT_TRANSMIT, [&] { return p.transmit_file->read(record_number); });
      send_last_record(p, record, n);
      return false;
    }
    show_progress(p, n);
    const std::string record = at_site(TEXT_TRANSMIT, [&] { return p.transmit_file->read(record_number); });
    restore_cursor(p);
    if (paced(s)) {
      if (send_paced_record(p, record, from)) {
        t.pacing_key_pending = false;
        return true;
      }
    } else {
      send(p, record);
      if (!binary(s)) print(p, without_lf(record));
    }
    xoff_check(p);
    // After the mark of an XOFF, which stays on the screen.
    save_cursor(p);
    const std::string key = at_site(TEXT_TRANSMIT, [&] { return p.dev.keys.poll_key(); });
    if (key.size() == 2) {
      s.terminal.key_text = key;
      return true;
    }
    if (p.dev.frame) p.dev.frame();
  }
  return false;
}

void finish_transmit(Program& p) {
  ProgramState& s = p.st;
  s.transfer.transmit_active = false;
  s.transfer.transmit_mode = TransmitMode::Text;
  s.transfer.transmit_protocol = Protocol::Checksum;
  beep(p);
  print_line(p);
  at_site(TEXT_TRANSMIT, [&] { restore_line_frame(p); });
  print_line(p, "===END OF FILE " + s.transfer.transmit_file_name + "===");
  close_transmit_file(p);
  p.transmit_work.reset();
  restore_row25(p);
  if (s.terminal.messages_on) send(p, "65529 '===END OF FILE===" + chr(BEL) + "\r");
}

void terminate_transmit(Program& p) {
  ProgramState& s = p.st;
  s.transfer.transmit_active = false;
  s.transfer.transmit_mode = TransmitMode::Text;
  s.transfer.transmit_protocol = Protocol::Checksum;
  at_site(TEXT_TRANSMIT, [&] { restore_line_frame(p); });
  beep(p);
  print_line(p);
  print_line(p, "===TRANSMISSION OF FILE " + s.transfer.transmit_file_name + " TERMINATED===");
  close_transmit_file(p);
  p.transmit_work.reset();
  restore_row25(p);
  if (s.terminal.messages_on) send(p, "\r===TRANSMISSION OF FILE  TERMINATED===    " + chr(BEL) + "\r");
}

}  // namespace vox
