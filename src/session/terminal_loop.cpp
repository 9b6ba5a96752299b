#include "session/terminal_loop.h"

#include <algorithm>

#include "core/console_io.h"
#include "core/constants.h"
#include "core/failure.h"
#include "core/printer_io.h"
#include "core/recovery.h"
#include "keys/alt_keys.h"
#include "session/commands.h"
#include "session/dispatch.h"
#include "session/history_view.h"
#include "session/host_keys.h"
#include "session/line_session.h"
#include "session/output_pacing.h"
#include "session/received_display.h"
#include "transfer/protocol_transfer.h"
#include "transfer/transfer_hooks.h"

namespace vox {

void strip_chunk(const ProgramState& s, std::string& chunk) {
  if (s.applied.strip_count <= 0) return;
  for (int i = 0; i < s.applied.strip_count && i < 3; ++i) {
    if (s.applied.strip_chars[i].empty()) continue;
    char from = s.applied.strip_chars[i][0];
    const std::string& to = s.applied.replace_chars[i];
    if (to.empty()) {
      chunk.erase(std::remove(chunk.begin(), chunk.end(), from), chunk.end());
    } else {
      std::replace(chunk.begin(), chunk.end(), from, to[0]);
    }
  }
  chunk.erase(std::remove(chunk.begin(), chunk.end(), '\0'), chunk.end());
}

void margin_alarm(Program& p, const std::string& text) {
  ProgramState& s = p.st;
  if (s.applied.margin_width <= 0) return;
  if (text.find(CR) != std::string::npos) {
    s.terminal.typed_column = 0;
    return;
  }
  s.terminal.typed_column += static_cast<int>(text.size());
  if (s.applied.margin_width <= s.terminal.typed_column && s.terminal.typed_column < s.applied.margin_width + 10) beep(p);
}

void printer_flush(Program& p) {
  std::string& b = p.st.terminal.print_buffer;
  while (b.size() > 1 && b.find(BS) != std::string::npos) {
    std::size_t i = b.find(BS);
    if (i == 0)
      b.erase(0, 1);
    else
      b.erase(i - 1, 2);
  }
  Resume r = guarded(p, [&] {
    at_site(TERMINAL_LOOP_PRINTER, [&] {
      for (std::size_t cr; (cr = b.find(CR)) != std::string::npos;) {
        std::string line = b.substr(0, cr + 1);
        b.erase(0, cr + 1);
        printer_call([&] { p.dev.printer.write(line); });
      }
      if (b.size() > 220) {
        std::string all;
        all.swap(b);
        printer_call([&] { p.dev.printer.write(all); });
      }
    });
  });
  if (r == Resume::None || r == Resume::AbandonPrinterOutput) return;
  pass_on(r);
}

namespace {

// The local echo: what was typed as the screen shows it, or in the hex view its bytes
// among the received ones. The split screen's line is on row 25, which is never the
// hex view's, so there the echo stays as it was.
void echo_typed(Program& p, const std::string& bytes, std::string_view shown) {
  if (hex_view_on(p) && !p.st.terminal.split_screen_on)
    show_echo_hex(p, bytes);
  else
    print(p, shown);
}

// Received text stripped, captured, shown and printed, on the live screen.
void show_received_live(Program& p, std::string chunk) {
  ProgramState& s = p.st;
  if (s.terminal.split_screen_on) {
    restore_cursor(p);
    show_cursor(p, false);
  }
  // The hex view shows what the line delivered, before anything is stripped.
  const bool hex = hex_view_on(p);
  if (hex) show_received_hex(p, chunk);
  strip_chunk(s, chunk);
  if (s.transfer.receive_active) at_site(TERMINAL_LOOP_CAPTURE, [&] { capture_chunk(p, chunk); });
  // The ANSI mode takes the received bytes with their LFs (and its own form of the
  // character maps); the teletype and the printer take them mapped, without LFs.
  const bool ansi = !hex && ansi_mode(p);
  if (ansi) show_received_ansi(p, chunk);
  map_received(p.run, chunk);
  if (!hex && !ansi) show_received_teletype(p, chunk);
  report_log_stop(p);
  if (s.terminal.split_screen_on) {
    save_cursor(p);
    locate(p, 25, s.terminal.split_column);
    show_cursor(p, true);
  }
  if (s.terminal.printout_on) {
    s.terminal.print_buffer += chunk;
    printer_flush(p);
  }
}

// The same under the history view when it is open, which is drawn again over it before
// a frame is shown.
void show_received(Program& p, std::string chunk) {
  under_history_view(p, [&] { show_received_live(p, std::move(chunk)); });
  if (p.dev.frame) p.dev.frame();
}

// What a pass of the loop does next: back to the top, the key in key_text, or the line.
enum class Next { Top, Key, Line };

// Whether a key came this pass: the loop then goes round again at once instead of waiting
// (a command may have left more to do, and the keyboard may hold more keys).
struct Pass {
  bool key = false;
};

std::size_t bytes_waiting(Program& p) {
  return at_site(TERMINAL_LOOP_READ, [&] { return p.dev.line.bytes_waiting(); });
}

std::string poll_key(Program& p) {
  return at_site(TERMINAL_LOOP_KEYS, [&] { return poll_terminal_key(p); });
}

void write_line(Program& p, const std::string& bytes) {
  at_site(TERMINAL_LOOP_WRITE, [&] { p.dev.line.write(bytes); });
}

// An XMODEM transmit met here was left by the recovery: it is cancelled. A text transmit
// sends its next record; true when a command key arrived meanwhile.
bool transmit_step(Program& p) {
  const TransferState& t = p.st.transfer;
  if (!t.transmit_active) return false;
  if (t.transmit_mode == TransmitMode::Xmodem) {
    cancel_xmodem_transmit(p);
    return false;
  }
  return transmit_pass(p);
}

// The top of the loop: a line that went away, a transmit's record, the split screen's
// column, then a key typed.
Next top_of_loop(Program& p, Pass& pass) {
  TerminalState& t = p.st.terminal;
  // A window whose command failed and whose failure the user has answered closes here.
  end_command_window(p);
  // What speaks on the screen itself (a line lost, a transmit's records) closes the view.
  if (history_view_open(p) && (line_lost(p) || p.st.transfer.transmit_active)) close_history_view(p);
  if (line_lost(p)) await_line_return(p);
  send_due_typed(p);
  if (transmit_step(p)) return Next::Key;
  if (t.split_screen_on && t.split_line.empty()) t.split_column = 1;
  if (!p.dev.line.is_open()) under_history_view(p, [&] { end_of_received_text(p); });
  // The Alt-number dialogue reads the keyboard itself.
  if (p.st.keys.alt_entry_active) return Next::Line;
  t.key_text = poll_key(p);
  pass.key = !t.key_text.empty();
  return pass.key ? Next::Key : Next::Line;
}

// A backspace typed: the column goes back, the echo erases and the printout is told.
void erase_typed(Program& p) {
  TerminalState& t = p.st.terminal;
  --t.typed_column;
  if (!t.echo_on) return;
  echo_typed(p, std::string(1, BS), ERASE_LEFT);
  if (t.printout_on) {
    t.print_buffer.push_back(BS);
    printer_flush(p);
  }
}

// What is about to be sent: the margin alarm, the echo and the printout.
void echo_sent(Program& p) {
  TerminalState& t = p.st.terminal;
  margin_alarm(p, t.key_text);
  if (!t.echo_on) return;
  echo_typed(p, t.key_text, t.key_text);
  if (t.printout_on) {
    t.print_buffer += t.key_text;
    printer_flush(p);
  }
}

// To the line, or in split screen onto row 25 until a line is complete.
Next send_typed(Program& p) {
  TerminalState& t = p.st.terminal;
  if (t.split_screen_on && !split_screen_input(p)) return Next::Line;
  if (!t.key_text.empty()) send_typed_bytes(p, key_to_send(p.run.maps, t.key_text));
  return Next::Line;
}

// The key in key_text: a command key to the dispatch, a typed key on to the line.
Next typed_key(Program& p, Pass& pass) {
  TerminalState& t = p.st.terminal;
  pass.key = true;
  if (history_view_open(p)) {
    history_view_key(p);
    return Next::Top;
  }
  if (close_held_window(p)) return Next::Top;
  if (t.key_text.size() == 2) {
    // What ZMODEM auto-start still holds was received before the command: it shows
    // first (the command may read the line itself).
    if (std::string held = zmodem_autostart_release(p); !held.empty()) show_received(p, std::move(held));
    open_command_window(p, static_cast<unsigned char>(t.key_text[1]));
    const AfterKey after = dispatch_key(p);
    end_command_window(p);
    switch (after) {
      case AfterKey::Top:
        return Next::Top;
      case AfterKey::LineData:
        return Next::Line;
      case AfterKey::SendKeyText:
        break;
    }
  } else if (t.key_text[0] == BS) {
    erase_typed(p);
    return send_typed(p);
  }
  echo_sent(p);
  return send_typed(p);
}

// XOFF to the remote while the receive buffer is nearly full, again on every read.
void hold_remote_if_full(Program& p) {
  if (p.run.no_xon_xoff || p.dev.line.free_space() >= 128) return;
  p.st.terminal.xoff_sent = true;
  write_line(p, std::string(1, XOFF));
}

// XON once everything waiting has been read.
void release_remote(Program& p) {
  if (!p.st.terminal.xoff_sent) return;
  p.st.terminal.xoff_sent = false;
  write_line(p, std::string(1, XON));
}

// Reads what is waiting and shows it. A remote's ZMODEM offer in it starts the download
// once the text before it is shown: true then, and the pass ends.
bool show_waiting(Program& p) {
  SerialLine& line = p.dev.line;
  std::string chunk = at_site(TERMINAL_LOOP_READ, [&] { return line.read(line.bytes_waiting()); });
  AutostartSplit autostart = at_site(TERMINAL_LOOP_READ, [&] { return zmodem_autostart_scan(p, std::move(chunk)); });
  show_received(p, std::move(autostart.show));
  if (autostart.found) {
    close_history_view(p);  // the download's screens are the user's to see
    zmodem_autostart_download(p, autostart.rest);
  }
  return autostart.found;
}

// A key typed while text keeps arriving, so typing stays live during a long receive.
bool key_between_reads(Program& p) {
  if (p.st.keys.alt_entry_active) return false;
  p.st.terminal.key_text = poll_key(p);
  return !p.st.terminal.key_text.empty();
}

// Received text until the line is quiet, then XON, then a step of the Alt-number
// dialogue, which may want more line data shown. held: the first chunk is what ZMODEM
// auto-start held back, due now.
Next read_until_quiet(Program& p, Pass& pass, bool held) {
  for (;;) {
    do {
      if (!held) hold_remote_if_full(p);
      if ((held || bytes_waiting(p) > 0) && show_waiting(p)) return Next::Top;
      held = false;
      if (key_between_reads(p)) return Next::Key;
    } while (bytes_waiting(p) > 0);
    release_remote(p);
    if (!p.st.keys.alt_entry_active) {
      pass.key = false;
      return Next::Top;
    }
    save_cursor(p);
    if (!alt_entry_step(p)) return Next::Top;
  }
}

// The line: what arrived, or when nothing did, the Alt-number dialogue's step, the bytes
// ZMODEM auto-start held back once they are due, or a wait for a key or the line.
Next received_text(Program& p, Pass& pass) {
  if (bytes_waiting(p) > 0) return read_until_quiet(p, pass, false);
  if (p.st.keys.alt_entry_active) {
    save_cursor(p);
    return alt_entry_step(p) ? read_until_quiet(p, pass, false) : Next::Top;
  }
  // Bytes ZMODEM auto-start held back that no header followed in time are shown.
  const std::optional<int64_t> held_due = zmodem_autostart_due(p);
  if (held_due && p.dev.clock.now_ms() >= *held_due) return read_until_quiet(p, pass, true);
  // Nothing arrived and nothing was typed: block until either happens. An ASCII transmit
  // paces itself and must not be held up here.
  if (!pass.key && !p.st.transfer.transmit_active) p.dev.waiter.wait(true, true, earliest(held_due, typed_due(p)));
  pass.key = false;
  return Next::Top;
}

// The terminal, in order. Each pass starts at the top (top_of_loop: a line that went away,
// a transmit's record, the split screen's column, a key typed); then the key and the line
// take turns until one of them sends the pass back to the top:
//   the key (typed_key): a command key to the dispatch, a typed key through the margin
//     alarm, echo and printout (erase_typed, echo_sent) to the line (send_typed);
//   the line (received_text): what arrived, read until the line is quiet (read_until_quiet:
//     XOFF while the buffer is nearly full, a key typed between reads), then XON and a step
//     of the Alt-number dialogue; or, when nothing arrived, a wait for a key or the line.
void run_loop(Program& p) {
  Pass pass;
  for (;;) {
    Next next = top_of_loop(p, pass);
    while (next != Next::Top) next = next == Next::Key ? typed_key(p, pass) : received_text(p, pass);
  }
}

}  // namespace

void terminal_loop(Program& p) {
  install_command_hooks(p);
  for (;;) {
    Resume r = guarded(p, [&] { run_loop(p); });
    switch (r) {
      case Resume::StartupAtTitle:
      case Resume::StartupRebuildDefaults:
      case Resume::StartupFromDefaults:
      case Resume::StartupFromKeyFile:
        pass_on(r);
      default:
        // The top of the loop, or a point whose owner has already finished: carry on as a
        // terminal.
        break;
    }
  }
}

}  // namespace vox
