#include "transfer/transfer_progress.h"

#include <algorithm>
#include <vector>

#include "core/console_io.h"
#include "core/constants.h"
#include "core/failure.h"
#include "core/recovery.h"
#include "core/row25.h"

namespace vox {
namespace {

// The rate is shown once a file has run this long: over less it says little.
constexpr int64_t RATE_AFTER_MS = 1000;
constexpr std::size_t STATUS_WIDTH = 77;
// A name cut shorter than this says nothing: it is left out.
constexpr std::size_t MIN_NAME = 6;

// 0:45, 12:34, 1:02:03
std::string clock_text(int64_t seconds) {
  const int64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  auto two = [](int64_t n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
  return h > 0 ? std::to_string(h) + ":" + two(m) + ":" + two(s) : std::to_string(m) + ":" + two(s);
}

}  // namespace

bool transfer_cancel_key(const std::string& k) {
  if (k.size() != 2 || k[0] != '\0') return false;
  switch (static_cast<unsigned char>(k[1])) {
    case keycode::ALT_R:
    case keycode::ALT_T:
    case keycode::PG_UP:
    case keycode::PG_DN:
      return true;
    default:
      return false;
  }
}

std::string shown_name(std::string name) {
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return name;
}

std::string thousands(int64_t n) {
  const std::string d = std::to_string(n < 0 ? 0 : n);
  std::string out;
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (i > 0 && (d.size() - i) % 3 == 0) out += ',';
    out += d[i];
  }
  return out;
}

std::string no_answer_text(int64_t silent_ms) {
  return "***No answer for" + number_text(static_cast<long>(silent_ms / 1000)) + "s - cancelled";
}

void tell_kept(Program& p, const std::string& name) {
  // Only a look at the drive: a failure of it has its message, and the transfer ends anyway.
  (void)guarded(p, [&] {
    at_site(XMODEM_RECEIVE, [&] {
      if (p.dev.files.exists(name))
        print_line(p, "***Kept " + shown_name(name) + ", " + thousands(static_cast<int64_t>(p.dev.files.length(name))) +
                          " bytes");
    });
  });
}

std::string progress_text(const ProgressFigures& f) {
  std::vector<std::string> fields;
  const bool known = f.total >= 0;
  if (known) {
    const int64_t share = f.total == 0 ? 100 : std::min<int64_t>(f.bytes, f.total) * 100 / f.total;
    fields.push_back(thousands(f.bytes) + "/" + thousands(f.total) + " " + std::to_string(share) + "%");
  } else {
    fields.push_back(thousands(f.bytes) + " bytes");
  }
  if (f.rate >= 0) fields.push_back(thousands(f.rate) + " cps");
  fields.push_back("errors " + std::to_string(f.errors));
  if (known && f.rate > 0 && f.bytes <= f.total)
    fields.push_back(clock_text((f.total - f.bytes + f.rate - 1) / f.rate) + " left");
  const std::string head = " " + f.protocol;
  // The figures come first: two blanks between them while they fit so, one when not (a file
  // of gigabytes), and the name gets what room is left.
  auto joined = [&](const std::string& gap) {
    std::string t;
    for (const std::string& x : fields) t += gap + x;
    return t;
  };
  std::string tail = joined("  ");
  if (head.size() + tail.size() > STATUS_WIDTH) tail = joined(" ");
  const std::string name = shown_name(f.file_name);
  const std::size_t used = head.size() + tail.size() + 1;
  std::string text = head;
  if (!name.empty() && used + MIN_NAME <= STATUS_WIDTH) text += " " + name.substr(0, STATUS_WIDTH - used);
  return (text + tail).substr(0, STATUS_WIDTH);
}

void ProgressMeter::start_file(Program& p, std::string name, int64_t bytes) {
  file_ = std::move(name);
  file_start_ms_ = p.dev.clock.now_ms();
  file_start_bytes_ = bytes;
}

void ProgressMeter::show(Program& p, int64_t bytes, int64_t total, int errors) {
  const int64_t now = p.dev.clock.now_ms();
  if (shown_ && now - shown_ms_ < PROGRESS_MS) return;
  shown_ = true;
  shown_ms_ = now;
  ProgressFigures f{protocol_, file_, bytes, total, -1, errors};
  const int64_t ms = now - file_start_ms_;
  if (ms >= RATE_AFTER_MS) f.rate = std::max<int64_t>(bytes - file_start_bytes_, 0) * 1000 / ms;
  p.st.terminal.status_text = progress_text(f);
  show_status(p);
  if (p.dev.frame) p.dev.frame();
}

}  // namespace vox
