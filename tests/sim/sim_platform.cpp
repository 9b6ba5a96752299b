/*
 * Plays a test's script in virtual time: keys wait in a queue until the clock reaches them, and
 * each wait of the program notes the screen and moves the clock to the next deadline. With no
 * deadline left, SimWaiter throws SimulationIdle, which unwinds the program and becomes nullopt in
 * run() and run_terminal(). The state stays in Sim, so a test can queue more input and call
 * run_terminal() again to go on.
 */
#include "sim/sim_platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/settings.h"
#include "session/dispatch.h"
#include "session/startup.h"
#include "session/startup.h"
#include "session/terminal_loop.h"

namespace vox::sim {

std::string ScriptedKeys::poll_key() {
  for (;;) {
    // An event without a PC form is consumed and passed over; the loop ends at one that has it, or
    // at an empty event when nothing is due yet.
    const KeyEvent e = poll_event();
    if (e.empty() || !e.pc.empty()) return e.pc;
  }
}

KeyEvent ScriptedKeys::poll_event() {
  if (queue_.empty() || queue_.front().first > clock_.now_ms()) return {};
  KeyEvent k = queue_.front().second;
  queue_.pop_front();
  return k;
}

void ScriptedKeys::add_wait(WaitSet& ws) {
  if (!queue_.empty()) ws.add_deadline(queue_.front().first);
}

void ScriptedKeys::type(const std::string& text, int64_t t) {
  for (char c : text) raw(std::string(1, c), t);
}

// The NUL is built by count, because a string made from the literal "\0" would be empty.
void ScriptedKeys::key(int code, int64_t t) { raw(std::string(1, '\0') + static_cast<char>(code), t); }

void ScriptedKeys::raw(const std::string& k, int64_t t) { event(KeyEvent(k), t); }

void ScriptedKeys::event(const KeyEvent& e, int64_t t) {
  // A time before the last queued one is raised to it, so the queue stays sorted and poll_event()
  // need only look at the front. After a key at 5000, one typed with the default 0 is due at 5000.
  if (!queue_.empty() && t < queue_.back().first) t = queue_.back().first;
  queue_.emplace_back(t, e);
}

void SimPrinter::open(std::string_view device) {
  if (fail_open_code) throw DeviceError(*fail_open_code, "printer");
  opened.emplace_back(device);
  open_ = true;
}

void SimPrinter::set_width(std::string_view, int n) {
  if (fail_width_code) throw DeviceError(*fail_width_code, "printer width");
  width = n;
}

void SimPrinter::write(std::string_view text) {
  if (fail_write_code) throw DeviceError(*fail_write_code, "printer");
  writes.emplace_back(text);
  for (char c : text) {
    output.push_back(c);
    if (c == '\r') output.push_back('\n');
  }
}

void RecordingWaiter::wait(bool want_keys, bool want_line, std::optional<int64_t> deadline_ms) {
  // Noted before the inner wait, which may throw SimulationIdle, so the last screen is kept too.
  // An unchanged generation adds no frame.
  if (screen_.generation() != last_generation_) {
    last_generation_ = screen_.generation();
    std::string text;
    for (int r = 1; r <= SCREEN_ROWS; ++r) text += screen_.row_text(r) + "\n";
    frames.push_back(std::move(text));
  }
  inner_.wait(want_keys, want_line, deadline_ms);
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/voxline-test-XXXXXX";
  char* d = mkdtemp(tmpl);
  if (!d) std::abort();
  path_ = d;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::read(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool TempDir::exists(const std::string& name) const {
  struct stat st;
  return ::stat(file(name).c_str(), &st) == 0;
}

std::vector<std::string> TempDir::names() const {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(path_)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The line's factory reads com1_exists at each call, so a test can take the port away after
// construction. files needs the path of dir, which is ready because dir is declared first.
Sim::Sim()
    : line([this](int port) -> std::unique_ptr<LineBackend> {
        if (port != 1 || !com1_exists) return nullptr;
        return std::make_unique<BackendRef>(peer);
      }),
      files(DosFiles::default_drive_map(dir.path()), 'C'),
      dev{line, keys, screen, speaker, printer, files, clock, waiter, {}} {
  // The recovery acts on every area's failures as in the program, for tests that run a
  // command without the terminal loop.
  install_recovery_table(prog);
}

std::optional<int> Sim::run() {
  try {
    return run_program(prog);
  } catch (const SimulationIdle&) {
    return std::nullopt;
  }
}

void Sim::prepare_terminal() {
  // An empty label here means no settings were given yet; a table the test filled in is kept.
  if (prog.settings.items[1].label.empty()) prog.settings = builtin_settings();
  apply_settings(prog);
  keep_history(prog);  // as start-up does
  line.open(prog.st.applied.comm_open_spec);
  prog.st.terminal.saved_row = prog.st.terminal.saved_column = 1;
}

std::optional<int> Sim::run_terminal() {
  try {
    terminal_loop(prog);
  } catch (const SimulationIdle&) {
    return std::nullopt;
  } catch (const ProgramExit& e) {
    return e.status;
  }
  return std::nullopt;
}

std::string Sim::row(int r) const {
  std::string s = screen.row_text(r);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string Sim::screen_text() const {
  std::string out;
  for (int r = 1; r <= SCREEN_ROWS; ++r) out += row(r) + "\n";
  return out;
}

bool Sim::showed(const std::string& text) const {
  // The screen may have changed since the last recorded wait, so it is searched after the frames.
  for (const std::string& f : waiter.frames)
    if (f.find(text) != std::string::npos) return true;
  return shows(text);
}

bool Sim::shows(const std::string& text) const {
  for (int r = 1; r <= SCREEN_ROWS; ++r)
    if (screen.row_text(r).find(text) != std::string::npos) return true;
  return false;
}

}  // namespace vox::sim
