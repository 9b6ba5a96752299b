#pragma once
// Row 25 while a file goes through one of the added protocols (CRC and 1K XMODEM, YMODEM,
// ZMODEM): how much of it is done, of its length when that is known (with the share done
// and the time left), the rate and the errors so far.
#include <cstdint>
#include <string>

namespace vox {

struct Program;

// Row 25 is redrawn at most this often while a transfer streams.
inline constexpr int64_t PROGRESS_MS = 250;
// A give-up after this much silence from the far end is told as a dead line.
inline constexpr int64_t DEAD_LINE_MS = 20000;

// The keys that cancel a transfer in progress: Alt-R, Alt-T, PgUp and PgDn.
bool transfer_cancel_key(const std::string& key);

// "***No answer for 100 s - cancelled"
std::string no_answer_text(int64_t silent_ms);
// "***Kept B:REPORT.TXT, 12,345 bytes" for a file a broken-off receive left, when the drive
// has it.
void tell_kept(Program& p, const std::string& name);

// A name from outside (a sender's, a file's) with its control characters made visible, so
// none reaches the terminal as it is.
std::string shown_name(std::string name);

// 12,345,678
std::string thousands(int64_t n);

struct ProgressFigures {
  std::string protocol;   // "ZMODEM", "XMODEM-1K"
  std::string file_name;  // shown as far as the room left allows
  int64_t bytes = 0;
  int64_t total = -1;     // -1: not known
  int64_t rate = -1;      // bytes a second; -1: not known yet
  int errors = 0;
};
// The status text (at most 77 characters), for example
// " ZMODEM REPORT.TXT  524,288/1,048,576 50%  11,520 cps  errors 0  0:45 left".
std::string progress_text(const ProgressFigures& f);

class ProgressMeter {
 public:
  explicit ProgressMeter(std::string protocol = {}) : protocol_(std::move(protocol)) {}
  const std::string& protocol() const { return protocol_; }
  void set_protocol(std::string protocol) { protocol_ = std::move(protocol); }
  // A file starts: its rate counts from now and from `bytes` (what a resume already has).
  void start_file(Program& p, std::string name, int64_t bytes);
  // Shows the figures on row 25 the first time, then when PROGRESS_MS have passed since it
  // last did (a batch of small files does not redraw it for each).
  void show(Program& p, int64_t bytes, int64_t total, int errors);

 private:
  std::string protocol_, file_;
  int64_t file_start_ms_ = 0, file_start_bytes_ = 0, shown_ms_ = 0;
  bool shown_ = false;
};

}  // namespace vox
