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
#include "transfer/transfer_hooks.h"

namespace vox {

void strip_chunk(const ProgramState& s, std::string& chunk) {
  if (s.strip_count <= 0) return;
  for (int i = 0; i < s.strip_count && i < 3; ++i) {
    if (s.strip_chars[i].empty()) continue;
    char from = s.strip_chars[i][0];
    const std::string& to = s.replace_chars[i];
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
  if (s.margin_width <= 0) return;
  if (text.find(CR) != std::string::npos) {
    s.typed_column = 0;
    return;
  }
  s.typed_column += static_cast<int>(text.size());
  if (s.margin_width <= s.typed_column && s.typed_column < s.margin_width + 10) beep(p);
}

void printer_flush(Program& p) {
  std::string& b = p.st.print_buffer;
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

// The steps of one pass, named as the loop has always been described.
enum class Step { L1, L3, K1, K2, K3, K4, S1, W1, R0, R1, R3, R11, R12, R13, R14 };

// Show received text: BS erases, everything else through the teletype rules.
void show_chunk(Program& p, const std::string& chunk) {
  std::string out;
  out.reserve(chunk.size() + 8);
  for (char c : chunk) {
    if (c == BS)
      out += "\x1d \x1d";
    else
      out.push_back(c);
  }
  print(p, out);
}

void run_loop(Program& p) {
  ProgramState& s = p.st;
  SerialLine& line = p.dev.line;
  Step step = Step::L1;
  bool key_this_pass = false;
  for (;;) {
    switch (step) {
      case Step::L1:
        if (s.transmit_active) {
          if (s.transmit_mode == "X") {
            cancel_xmodem_transmit(p);
          } else if (transmit_pass(p)) {
            // A command key arrived during the transmit: dispatch it.
            step = Step::K1;
            break;
          }
        }
        if (s.split_screen_on && s.split_line.empty()) s.split_column = 1;
        step = Step::L3;
        break;
      case Step::L3:
        if (s.alt_entry_active) {
          step = Step::R0;
          break;
        }
        s.key_text = at_site(TERMINAL_LOOP_KEYS, [&] { return p.dev.keys.poll_key(); });
        key_this_pass = !s.key_text.empty();
        step = s.key_text.empty() ? Step::R0 : Step::K1;
        break;
      case Step::K1:
        key_this_pass = true;
        if (s.key_text.size() == 2) {
          switch (dispatch_key(p)) {
            case AfterKey::Top:
              step = Step::L1;
              break;
            case AfterKey::SendKeyText:
              step = Step::K3;
              break;
            case AfterKey::LineData:
              step = Step::R0;
              break;
          }
          break;
        }
        step = s.key_text[0] == BS ? Step::K2 : Step::K3;
        break;
      case Step::K2:
        --s.typed_column;
        if (s.echo_on) {
          print(p, "\x1d \x1d");
          if (s.printout_on) {
            s.print_buffer.push_back(BS);
            printer_flush(p);
          }
        }
        step = Step::S1;
        break;
      case Step::K3:
        margin_alarm(p, s.key_text);
        step = Step::K4;
        break;
      case Step::K4:
        if (s.echo_on) {
          print(p, s.key_text);
          if (s.printout_on) {
            s.print_buffer += s.key_text;
            printer_flush(p);
          }
        }
        step = Step::S1;
        break;
      case Step::S1:
        if (s.split_screen_on) {
          step = split_screen_input(p) ? Step::W1 : Step::R0;
          break;
        }
        step = Step::W1;
        break;
      case Step::W1:
        if (!s.key_text.empty()) at_site(TERMINAL_LOOP_WRITE, [&] { line.write(s.key_text); });
        step = Step::R0;
        break;
      case Step::R0:
        if (at_site(TERMINAL_LOOP_READ, [&] { return line.bytes_waiting(); }) == 0) {
          if (s.alt_entry_active) {
            step = Step::R14;
            break;
          }
          // Nothing arrived and nothing was typed: block until either happens. An ASCII
          // transmit paces itself and must not be held up here.
          if (!key_this_pass && !s.transmit_active) p.dev.waiter.wait(true, true, std::nullopt);
          key_this_pass = false;
          step = Step::L1;
          break;
        }
        step = Step::R1;
        break;
      case Step::R1:
        if (line.free_space() < 128) {
          s.xoff_sent = true;
          at_site(TERMINAL_LOOP_WRITE, [&] { line.write(std::string(1, XOFF)); });
        }
        // Nothing left after all: on to the key poll.
        step = at_site(TERMINAL_LOOP_READ, [&] { return line.bytes_waiting(); }) == 0 ? Step::R11 : Step::R3;
        break;
      case Step::R3: {
        if (s.split_screen_on) {
          locate(p, s.saved_row, s.saved_column);
          show_cursor(p, false);
        }
        std::string chunk = at_site(TERMINAL_LOOP_READ, [&] { return line.read(line.bytes_waiting()); });
        strip_chunk(s, chunk);
        if (s.receive_active) at_site(TERMINAL_LOOP_CAPTURE, [&] { capture_chunk(p, chunk); });
        chunk.erase(std::remove(chunk.begin(), chunk.end(), LF), chunk.end());
        show_chunk(p, chunk);
        if (s.split_screen_on) {
          s.saved_row = p.dev.screen.cursor_row();
          s.saved_column = p.dev.screen.cursor_column();
          locate(p, 25, s.split_column);
          show_cursor(p, true);
        }
        if (s.printout_on) {
          s.print_buffer += chunk;
          printer_flush(p);
        }
        if (p.dev.frame) p.dev.frame();
        step = Step::R11;
        break;
      }
      case Step::R11:
        if (!s.alt_entry_active) {
          s.key_text = at_site(TERMINAL_LOOP_KEYS, [&] { return p.dev.keys.poll_key(); });
          if (!s.key_text.empty()) {
            step = Step::K1;
            break;
          }
        }
        step = Step::R12;
        break;
      case Step::R12:
        step = at_site(TERMINAL_LOOP_READ, [&] { return line.bytes_waiting(); }) > 0 ? Step::R1 : Step::R13;
        break;
      case Step::R13:
        if (s.xoff_sent) {
          s.xoff_sent = false;
          at_site(TERMINAL_LOOP_WRITE, [&] { line.write(std::string(1, XON)); });
        }
        step = Step::R14;
        break;
      case Step::R14:
        if (s.alt_entry_active) {
          s.saved_row = p.dev.screen.cursor_row();
          s.saved_column = p.dev.screen.cursor_column();
          step = alt_entry_step(p) ? Step::R1 : Step::L1;
          break;
        }
        key_this_pass = false;
        step = Step::L1;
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
