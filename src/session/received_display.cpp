#include "session/received_display.h"

#include <cstdio>
#include <ctime>
#include <memory>

#include "core/console_io.h"
#include "core/constants.h"
#include "core/failure.h"
#include "core/program.h"
#include "emulation/ansi_terminal.h"
#include "emulation/hex_view.h"
#include "emulation/utf8_decoder.h"

namespace vox {

namespace {

// Held by the program while the ANSI mode, the UTF-8 decoder or the hex view is in use.
// The engine is made when the ANSI mode first shows text, so it takes the colours in
// effect then as its defaults.
struct DisplayState final : CommandWork {
  explicit DisplayState(Screen& screen) : screen(screen), hex(screen) {}
  Screen& screen;
  Utf8Decoder decoder;
  HexView hex;
  // The remote's screen while a window of the program's covers the one shown: the engine
  // draws here meanwhile, and closing the window brings it back (before the engine, which
  // may draw on it, so it outlives the engine).
  Screen under;
  bool window = false;
  int window_code = 0;       // the command key's
  unsigned window_keys = 0;  // keys_waited when the window opened
  std::unique_ptr<AnsiTerminal> ansi;
  int default_fg = -1, default_bg = -1;
  bool cr_last = false;  // the last byte the ANSI mode was given was a CR
  bool stamp_next = true;  // the next byte the teletype shows begins a line
};

DisplayState& display(Program& p) {
  if (!p.received_display) p.received_display = std::make_unique<DisplayState>(p.dev.screen);
  return static_cast<DisplayState&>(*p.received_display);
}

AnsiTerminal& engine(Program& p) {
  DisplayState& d = display(p);
  const int fg = p.st.applied.fg_color, bg = p.st.applied.bg_color;
  if (!d.ansi) {
    const bool bbs = p.st.terminal.emulation == Emulation::Bbs;
    d.ansi = std::make_unique<AnsiTerminal>(d.window ? d.under : p.dev.screen,
                                            bbs ? AnsiFlavour::bbs : AnsiFlavour::vt);
    d.default_fg = d.default_bg = -1;
  }
  // SGR 0, 39 and 49 return to the user's colours, also after the defaults editor changed them.
  if (fg != d.default_fg || bg != d.default_bg) {
    d.ansi->set_default_colors(fg, bg);
    d.default_fg = fg;
    d.default_bg = bg;
  }
  return *d.ansi;
}

// The character maps as the ANSI mode needs them, where LF moves down and CR returns:
// igncr drops CRs, icrnl makes a CR an LF, inlcrnl puts a CR before an LF not after one.
void map_for_ansi(const CharMaps& m, bool& cr_last, std::string& chunk) {
  std::string out;
  out.reserve(chunk.size() + 8);
  for (char c : chunk) {
    if (c == CR) {
      if (m.igncr) continue;
      if (m.icrnl) c = LF;
    }
    if (c == LF && m.inlcrnl && !cr_last) out.push_back(CR);
    out.push_back(c);
    cr_last = c == CR;
  }
  chunk.swap(out);
}

void ring_bells(Program& p) {
  for (int b = p.dev.screen.take_bells(); b > 0; --b) p.dev.speaker.beep();
  if (p.received_display)
    for (int b = display(p).under.take_bells(); b > 0; --b) p.dev.speaker.beep();
}

// The teletype's text: BS erases to its left, everything else through the teletype rules.
void teletype_text(Program& p, std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == BS)
      out += ERASE_LEFT;
    else
      out.push_back(c);
  }
  print(p, out);
}

struct TeletypeText {
  Program& p;
  void text(std::string_view ascii) { teletype_text(p, ascii); }
  void glyph(uint8_t g) { p.dev.screen.glyph(g); }
};

// After the engine: its answers to the line, the bells rung, and the cursor shown only
// where both the program and the remote want it.
void after_engine(Program& p, AnsiTerminal& t) {
  std::string answers = t.take_answers();
  if (!answers.empty()) at_site(TERMINAL_LOOP_WRITE, [&] { p.dev.line.write(answers); });
  ring_bells(p);
  // Under a window the cursor is the window's.
  if (!display(p).window) p.dev.screen.show_cursor(p.st.terminal.cursor_wanted && t.cursor_enabled());
  // A remote that wants pastes marked gets them so from the host terminal, and only then.
  p.dev.keys.set_paste_marks(t.bracketed_paste());
}

}  // namespace

bool ansi_mode(const Program& p) { return p.st.terminal.emulation != Emulation::Teletype; }

bool hex_view_on(const Program& p) { return p.st.terminal.hex_view; }

void toggle_emulation(Program& p) {
  beep(p);
  print_line(p);
  switch (p.st.terminal.emulation) {
    case Emulation::Teletype:
      set_emulation(p, Emulation::Ansi);
      print_line(p, "===ANSI EMULATION ON===");
      break;
    case Emulation::Ansi:
      set_emulation(p, Emulation::Bbs);
      print_line(p, "===ANSI-BBS EMULATION ON===");
      break;
    case Emulation::Bbs:
      set_emulation(p, Emulation::Teletype);
      print_line(p, "===ANSI EMULATION OFF===");
      break;
  }
}

void toggle_hex_view(Program& p) {
  beep(p);
  print_line(p);
  set_hex_view(p, !hex_view_on(p));
  print_line(p, hex_view_on(p) ? "===HEX VIEW ON===" : "===HEX VIEW OFF===");
}

void set_hex_view(Program& p, bool on) {
  if (on == hex_view_on(p)) return;
  // What the mode underneath still holds back (a UTF-8 character begun) shows before the
  // view changes; on the way back that mode starts afresh, as nothing it was given since
  // it last drew is still on the screen.
  if (on) end_of_received_text(p);
  p.st.terminal.hex_view = on;
  if (p.received_display) {
    DisplayState& d = display(p);
    d.hex.end_row();
    d.ansi.reset();
  }
  p.dev.screen.show_cursor(p.st.terminal.cursor_wanted);
}

void show_received_hex(Program& p, std::string_view received) {
  HexView& hex = display(p).hex;
  const AppliedSettings& a = p.st.applied;
  hex.set_colors(a.fg_color, a.bg_color, a.hi_color, a.bg_color);
  hex.feed(received);
}

void show_echo_hex(Program& p, std::string_view typed) {
  HexView& hex = display(p).hex;
  const AppliedSettings& a = p.st.applied;
  hex.set_colors(a.fg_color, a.bg_color, a.hi_color, a.bg_color);
  hex.feed(typed, true);
}

void set_emulation(Program& p, Emulation mode) {
  end_of_received_text(p);
  p.st.terminal.emulation = mode;
  if (p.received_display) {
    DisplayState& d = display(p);
    d.ansi.reset();  // a fresh start next time: modes, margins and colours as after a reset
  }
  p.dev.keys.set_paste_marks(false);
  p.dev.screen.show_cursor(p.st.terminal.cursor_wanted);
  p.dev.line.set_terminal_type(mode != Emulation::Teletype ? ANSI_TERMINAL_TYPE : TELETYPE_TERMINAL_TYPE);
}

namespace {

void teletype_piece(Program& p, std::string_view chunk) {
  if (chunk.empty()) return;
  if (p.st.terminal.charset == Charset::Utf8) {
    TeletypeText sink{p};
    display(p).decoder.feed(chunk, sink);
    return;
  }
  teletype_text(p, chunk);
}

// "12:34:56.789 " in the highlight colour, so it never reads as received text.
void print_stamp(Program& p) {
  int ms = 0;
  const std::tm t = p.dev.clock.local_time_ms(ms);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", t.tm_hour, t.tm_min, t.tm_sec, ms);
  hi_colors(p);
  print(p, text);
  normal_colors(p);
  print(p, " ");
}

}  // namespace

void show_received_teletype(Program& p, std::string_view chunk) {
  if (!p.run.screen_timestamps) return teletype_piece(p, chunk);
  // The teletype starts a line at a CR (the LFs are gone by now): the byte after one is
  // stamped. A multi-byte character never holds a CR, so the cuts fall between characters.
  DisplayState& d = display(p);
  std::size_t from = 0;
  for (std::size_t i = 0; i < chunk.size(); ++i) {
    if (chunk[i] == CR) {
      d.stamp_next = true;
    } else if (d.stamp_next) {
      teletype_piece(p, chunk.substr(from, i - from));
      from = i;
      print_stamp(p);
      d.stamp_next = false;
    }
  }
  teletype_piece(p, chunk.substr(from));
}

void show_received_ansi(Program& p, std::string_view received) {
  AnsiTerminal& t = engine(p);
  const CharMaps& maps = p.run.maps;
  std::string mapped;
  std::string_view chunk = received;
  if (maps.inlcrnl || maps.icrnl || maps.igncr) {
    mapped = received;
    map_for_ansi(maps, display(p).cr_last, mapped);
    chunk = mapped;
  }
  if (p.st.terminal.charset == Charset::Utf8) {
    AnsiSink sink{t};
    display(p).decoder.feed(chunk, sink);
  } else {
    t.feed(chunk);
  }
  after_engine(p, t);
}

void end_of_received_text(Program& p) {
  if (!p.received_display || hex_view_on(p)) return;
  DisplayState& d = display(p);
  if (!d.decoder.unfinished()) return;
  if (ansi_mode(p)) {
    AnsiTerminal& t = engine(p);
    AnsiSink sink{t};
    d.decoder.flush(sink);
    after_engine(p, t);
  } else {
    TeletypeText sink{p};
    d.decoder.flush(sink);
  }
}

namespace {

// The commands whose very purpose is to change what the terminal area shows: Alt-C clears
// it, Alt-A changes the mode (the engine starts afresh), Alt-B shows or ends the hex view.
// Their screens are left as they made them. The history view (Shift-PgUp) keeps the live
// screen aside itself, and received text goes on being drawn there while it is open.
bool changes_terminal_screen(int code) {
  using namespace keycode;
  return code == ALT_A || code == ALT_B || code == ALT_C || code == SHIFT_PG_UP;
}

// A command that went on working this long after the user's last answer (a transfer, a
// hang-up) ends with news the user has not seen yet, such as how the transfer ended.
constexpr int64_t NEWS_AFTER_MS = 1000;

// Except after a call placed: what follows is the remote's own screen, shown as it comes.
bool places_call(int code) { return code == keycode::ALT_D || code == keycode::ALT_Q; }

void close_window(Program& p) {
  DisplayState& d = display(p);
  if (!d.window) return;
  d.window = false;
  Screen& screen = p.dev.screen;
  // A command that left the ANSI mode keeps its own screen; the teletype has no model.
  if (ansi_mode(p) && !hex_view_on(p)) screen.restore_text_area(d.under);
  screen.keep_history(d.under.kept_history());
  if (d.ansi) d.ansi->draw_on(screen);
  screen.show_cursor(p.st.terminal.cursor_wanted && (!d.ansi || d.ansi->cursor_enabled()));
  if (p.st.terminal.split_screen_on) {
    // The typed line stays on row 25, as after received text.
    save_cursor(p);
    locate(p, 25, p.st.terminal.split_column);
    show_cursor(p, true);
  }
}

}  // namespace

void open_command_window(Program& p, int code) {
  if (!ansi_mode(p) || hex_view_on(p) || changes_terminal_screen(code)) return;
  DisplayState& d = display(p);
  if (d.window) return;
  d.under = p.dev.screen;
  d.under.take_bells();
  d.window = true;
  d.window_code = code;
  d.window_keys = p.st.terminal.keys_waited;
  if (d.ansi) d.ansi->draw_on(d.under);
  // The program's own displays are never reversed; the remote's flag is kept underneath.
  p.dev.screen.set_reverse_text_area(false);
  // Nor are they the remote's text: what scrolls off the window is not kept.
  p.dev.screen.keep_history(nullptr);
}

void end_command_window(Program& p) {
  if (!p.received_display) return;
  DisplayState& d = display(p);
  if (!d.window) return;
  // A command that asked the user something has had its answer: its window closes now,
  // unless the command went on to work for a while after it. One that only showed
  // something (the command summary, a message) keeps it up until a key.
  const TerminalState& t = p.st.terminal;
  const bool answered = t.keys_waited != d.window_keys;
  const bool news = answered && p.dev.clock.now_ms() - t.answered_ms >= NEWS_AFTER_MS && !places_call(d.window_code);
  if ((answered && !news) || p.dev.screen.same_text_rows(d.under) || !ansi_mode(p) || hex_view_on(p))
    close_window(p);
}

bool command_window_open(const Program& p) {
  return p.received_display && static_cast<const DisplayState&>(*p.received_display).window;
}

bool close_held_window(Program& p) {
  if (!command_window_open(p)) return false;
  const bool summary = display(p).window_code == keycode::HOME;
  close_window(p);
  const std::string& k = p.st.terminal.key_text;
  // Esc only closes it, and Home the summary it opened; any other key then does what it
  // always does.
  return k == "\x1b" || (summary && k.size() == 2 && k[0] == '\0' && static_cast<unsigned char>(k[1]) == keycode::HOME);
}

RemoteKeyModes remote_key_modes(Program& p) {
  if (!ansi_mode(p) || !p.received_display || !display(p).ansi) return {};
  const AnsiTerminal& t = *display(p).ansi;
  return {t.cursor_keys_application(), t.keypad_application(), t.bracketed_paste()};
}

std::optional<std::string> ansi_key_text(Program& p, int code) {
  if (!ansi_mode(p)) return std::nullopt;
  using namespace keycode;
  const bool app = engine(p).cursor_keys_application();
  auto cursor = [app](char final) { return std::string(app ? "\x1bO" : "\x1b[") + final; };
  switch (code) {
    case UP: return cursor('A');
    case DOWN: return cursor('B');
    case RIGHT: return cursor('C');
    case LEFT: return cursor('D');
    case INS: return std::string("\x1b[2~");
    case DEL: return std::string("\x1b[3~");
    case END: return cursor('F');  // as the terminal description says (kend), xterm's form
    case F11: return std::string("\x1b[23~");
    case F12: return std::string("\x1b[24~");
    default: return std::nullopt;
  }
}

}  // namespace vox
