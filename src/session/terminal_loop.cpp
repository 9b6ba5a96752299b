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

// The steps of one pass of the loop.
enum class Step {
  Top,                  // a text transmit's next record; the split screen's column
  PollKey,              // a key typed?
  HandleKey,            // a command key to the dispatch, a typed key on to the line
  EraseTyped,           // a backspace: the column, the echo and the printout
  MarginAlarm,          // the margin alarm for what is about to be sent
  EchoTyped,            // the echo and the printout of what is sent
  SplitScreenInput,     // in split screen, keys collect on row 25 until CR
  SendToLine,           // what was typed goes to the line
  CheckLine,            // anything received? if not, wait for a key or the line
  HoldRemoteIfFull,     // XOFF to the remote when the receive buffer is nearly full
  ShowReceived,         // received text stripped, captured, shown and printed
  PollKeyBetweenReads,  // a key typed while text keeps arriving?
  MoreArrived,          // more text received meanwhile?
  ReleaseRemote,        // XON once the buffer is read
  AltEntryStep,         // one step of the Alt-number dialogue
};

// Received text stripped, captured, shown and printed.
void show_received(Program& p, std::string chunk) {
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
  if (p.dev.frame) p.dev.frame();
}

void run_loop(Program& p) {
  ProgramState& s = p.st;
  SerialLine& line = p.dev.line;
  Step step = Step::Top;
  bool key_this_pass = false;
  for (;;) {
    switch (step) {
      case Step::Top:
        if (line_lost(p)) await_line_return(p);
        send_due_typed(p);
        if (s.transfer.transmit_active) {
          if (s.transfer.transmit_mode == TransmitMode::Xmodem) {
            cancel_xmodem_transmit(p);
          } else if (transmit_pass(p)) {
            // A command key arrived during the transmit: dispatch it.
            step = Step::HandleKey;
            break;
          }
        }
        if (s.terminal.split_screen_on && s.terminal.split_line.empty()) s.terminal.split_column = 1;
        if (!line.is_open()) end_of_received_text(p);
        step = Step::PollKey;
        break;
      case Step::PollKey:
        if (s.keys.alt_entry_active) {
          step = Step::CheckLine;
          break;
        }
        s.terminal.key_text = at_site(TERMINAL_LOOP_KEYS, [&] { return p.dev.keys.poll_key(); });
        key_this_pass = !s.terminal.key_text.empty();
        step = s.terminal.key_text.empty() ? Step::CheckLine : Step::HandleKey;
        break;
      case Step::HandleKey:
        key_this_pass = true;
        if (s.terminal.key_text.size() == 2) {
          // What ZMODEM auto-start still holds was received before the command: it shows
          // first (the command may read the line itself).
          if (std::string held = zmodem_autostart_release(p); !held.empty()) show_received(p, std::move(held));
          switch (dispatch_key(p)) {
            case AfterKey::Top:
              step = Step::Top;
              break;
            case AfterKey::SendKeyText:
              step = Step::MarginAlarm;
              break;
            case AfterKey::LineData:
              step = Step::CheckLine;
              break;
          }
          break;
        }
        step = s.terminal.key_text[0] == BS ? Step::EraseTyped : Step::MarginAlarm;
        break;
      case Step::EraseTyped:
        --s.terminal.typed_column;
        if (s.terminal.echo_on) {
          echo_typed(p, std::string(1, BS), ERASE_LEFT);
          if (s.terminal.printout_on) {
            s.terminal.print_buffer.push_back(BS);
            printer_flush(p);
          }
        }
        step = Step::SplitScreenInput;
        break;
      case Step::MarginAlarm:
        margin_alarm(p, s.terminal.key_text);
        step = Step::EchoTyped;
        break;
      case Step::EchoTyped:
        if (s.terminal.echo_on) {
          echo_typed(p, s.terminal.key_text, s.terminal.key_text);
          if (s.terminal.printout_on) {
            s.terminal.print_buffer += s.terminal.key_text;
            printer_flush(p);
          }
        }
        step = Step::SplitScreenInput;
        break;
      case Step::SplitScreenInput:
        if (s.terminal.split_screen_on) {
          step = split_screen_input(p) ? Step::SendToLine : Step::CheckLine;
          break;
        }
        step = Step::SendToLine;
        break;
      case Step::SendToLine:
        if (!s.terminal.key_text.empty()) send_typed_bytes(p, key_to_send(p.run.maps, s.terminal.key_text));
        step = Step::CheckLine;
        break;
      case Step::CheckLine:
        if (at_site(TERMINAL_LOOP_READ, [&] { return line.bytes_waiting(); }) == 0) {
          if (s.keys.alt_entry_active) {
            step = Step::AltEntryStep;
            break;
          }
          // Bytes ZMODEM auto-start held back that no header followed in time are shown.
          const std::optional<int64_t> held_due = zmodem_autostart_due(p);
          if (held_due && p.dev.clock.now_ms() >= *held_due) {
            step = Step::ShowReceived;
            break;
          }
          // Nothing arrived and nothing was typed: block until either happens. An ASCII
          // transmit paces itself and must not be held up here.
          if (!key_this_pass && !s.transfer.transmit_active) p.dev.waiter.wait(true, true, earliest(held_due, typed_due(p)));
          key_this_pass = false;
          step = Step::Top;
          break;
        }
        step = Step::HoldRemoteIfFull;
        break;
      case Step::HoldRemoteIfFull:
        if (!p.run.no_xon_xoff && line.free_space() < 128) {
          s.terminal.xoff_sent = true;
          at_site(TERMINAL_LOOP_WRITE, [&] { line.write(std::string(1, XOFF)); });
        }
        // Nothing left after all: on to the key poll.
        step = at_site(TERMINAL_LOOP_READ, [&] { return line.bytes_waiting(); }) == 0 ? Step::PollKeyBetweenReads : Step::ShowReceived;
        break;
      case Step::ShowReceived: {
        std::string chunk = at_site(TERMINAL_LOOP_READ, [&] { return line.read(line.bytes_waiting()); });
        // A remote's ZMODEM offer starts the download once the text before it is shown.
        AutostartSplit autostart = at_site(TERMINAL_LOOP_READ, [&] { return zmodem_autostart_scan(p, std::move(chunk)); });
        show_received(p, std::move(autostart.show));
        if (autostart.found) {
          zmodem_autostart_download(p, autostart.rest);
          step = Step::Top;
          break;
        }
        step = Step::PollKeyBetweenReads;
        break;
      }
      case Step::PollKeyBetweenReads:
        if (!s.keys.alt_entry_active) {
          s.terminal.key_text = at_site(TERMINAL_LOOP_KEYS, [&] { return p.dev.keys.poll_key(); });
          if (!s.terminal.key_text.empty()) {
            step = Step::HandleKey;
            break;
          }
        }
        step = Step::MoreArrived;
        break;
      case Step::MoreArrived:
        step = at_site(TERMINAL_LOOP_READ, [&] { return line.bytes_waiting(); }) > 0 ? Step::HoldRemoteIfFull : Step::ReleaseRemote;
        break;
      case Step::ReleaseRemote:
        if (s.terminal.xoff_sent) {
          s.terminal.xoff_sent = false;
          at_site(TERMINAL_LOOP_WRITE, [&] { line.write(std::string(1, XON)); });
        }
        step = Step::AltEntryStep;
        break;
      case Step::AltEntryStep:
        if (s.keys.alt_entry_active) {
          save_cursor(p);
          step = alt_entry_step(p) ? Step::HoldRemoteIfFull : Step::Top;
          break;
        }
        key_this_pass = false;
        step = Step::Top;
        break;
    }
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
