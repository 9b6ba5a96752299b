#pragma once
// The whole program on a simulated platform: scripted keys, an in-memory line peer, a
// recording printer, temp-directory drives and a virtual clock. A test scripts input, runs
// the program until nothing is left to happen, then looks at the screen, the bytes sent and
// the files written.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/program.h"
#include "sim/sim_line.h"
#include "sim/virtual_clock.h"

namespace vox::sim {

// Keys in PC form, each available from a virtual time on.
class ScriptedKeys final : public KeyInput, public Waitable, public Bell {
 public:
  explicit ScriptedKeys(VirtualClock& clock) : clock_(clock) {}
  std::string poll_key() override;
  KeyEvent poll_event() override;
  void set_paste_marks(bool on) override { paste_marks_ = on; }
  void add_wait(WaitSet& ws) override;
  void ring() override { ++rings_; }

  // Keys typed at time t (default: as soon as the program looks).
  void type(const std::string& text, int64_t t = 0);
  void key(int extended_code, int64_t t = 0);  // "\0" + code
  void raw(const std::string& key_text, int64_t t = 0);
  // A key as a host terminal names it (poll_key gives its PC form, or passes it over).
  void event(const KeyEvent& e, int64_t t = 0);
  bool empty() const { return queue_.empty(); }
  int rings() const { return rings_; }
  bool paste_marks() const { return paste_marks_; }

 private:
  VirtualClock& clock_;
  std::deque<std::pair<int64_t, KeyEvent>> queue_;
  int rings_ = 0;
  bool paste_marks_ = false;
};

class SimPrinter final : public Printer {
 public:
  void open(std::string_view device) override;
  void set_width(std::string_view device, int n) override;
  void write(std::string_view text) override;
  void close() override { open_ = false; }
  bool is_open() const override { return open_; }

  std::string output;                 // everything printed, CR followed by LF
  std::vector<std::string> writes;    // each write() as given
  std::vector<std::string> opened;    // device names
  int width = 0;
  std::optional<int> fail_open_code, fail_write_code, fail_width_code;

 private:
  bool open_ = false;
};

// Forwards to a backend the test keeps, so every reopen of the line reaches the same peer.
class BackendRef final : public LineBackend {
 public:
  explicit BackendRef(LineBackend& b) : b_(b) {}
  void open(const OpenSpec& s) override { b_.open(s); }
  void close() override { b_.close(); }
  bool is_open() const override { return b_.is_open(); }
  std::size_t pending() override { return b_.pending(); }
  std::size_t fetch(char* buf, std::size_t max) override { return b_.fetch(buf, max); }
  void send(std::string_view bytes) override { b_.send(bytes); }
  void send_break() override { b_.send_break(); }
  void set_frame(char parity, int bits) override { b_.set_frame(parity, bits); }
  bool transmitter_empty() override { return b_.transmitter_empty(); }
  std::optional<ControlLines> control_lines() override { return b_.control_lines(); }
  void set_control_lines(const ControlLines& lines) override { b_.set_control_lines(lines); }
  void set_terminal_type(std::string_view name) override { b_.set_terminal_type(name); }
  void add_wait(WaitSet& ws) override { b_.add_wait(ws); }
  bool vanished() const override { return b_.vanished(); }
  std::string device_name() const override { return b_.device_name(); }
  std::unique_ptr<LineWatch> watch_for_return(Clock& clock) override { return b_.watch_for_return(clock); }

 private:
  LineBackend& b_;
};

// The simulated waiter that also keeps what the screen showed each time the program waited:
// what a user would have seen.
class RecordingWaiter final : public Waiter {
 public:
  RecordingWaiter(VirtualClock& clock, Waitable& keys, Waitable& line, const Screen& screen)
      : inner_(clock, keys, line), screen_(screen) {}
  void wait(bool want_keys, bool want_line, std::optional<int64_t> deadline_ms) override;
  int waits() const { return inner_.waits(); }
  // Screens seen at waits, each rows joined by '\n'.
  std::vector<std::string> frames;

 private:
  SimWaiter inner_;
  const Screen& screen_;
  uint64_t last_generation_ = 0;
};

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::string read(const std::string& name) const;
  void write(const std::string& name, const std::string& bytes) const;
  bool exists(const std::string& name) const;
  // The names in the directory, hidden ones too, sorted.
  std::vector<std::string> names() const;

 private:
  std::string path_;
};

struct Sim {
  Sim();
  // Runs the program from start-up until nothing is left to happen. Returns the exit
  // status when the program ended, nullopt when it was still waiting.
  std::optional<int> run();
  // Sets the program up as start-up would (built-in or given settings applied, line open),
  // without the title screen, then runs the terminal loop until nothing is left to happen.
  void prepare_terminal();
  std::optional<int> run_terminal();
  // Row text without trailing blanks.
  std::string row(int r) const;
  // The whole screen, rows joined by '\n', trailing blanks trimmed.
  std::string screen_text() const;
  // True when some row contains text.
  bool shows(const std::string& text) const;
  // True when the screen showed text at some moment the program waited.
  bool showed(const std::string& text) const;
  int beeps() const { return speaker.beeps(); }

  TempDir dir;
  VirtualClock clock;
  SimLineBackend peer{clock};
  ScriptedKeys keys{clock};
  SimPrinter printer;
  Screen screen;
  SerialLine line;
  RecordingWaiter waiter{clock, keys, line, screen};
  Speaker speaker{clock, waiter, keys};
  DosFiles files;
  Devices dev;
  Program prog{dev};
  bool com1_exists = true;
};

}  // namespace vox::sim
