#pragma once
// The host terminal as the program's screen and keyboard, through ncursesw. It renders the
// portable Screen grid and nothing else: every cell goes out as its code-page-437 glyph,
// so bytes from the line never reach the host terminal as bytes. Painting is lazy: paint()
// is called before the program blocks (and by paint_if_due() during a long stream), and
// draws only the cells that changed since the last paint. Keys come back decoded into the
// PC form by KeyDecoder.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/key_input.h"
#include "platform/base/screen.h"
#include "platform/base/waiter.h"

namespace vox {

// While output streams in and the program never waits, the host screen still follows at
// about this rate.
inline constexpr int64_t PAINT_INTERVAL_MS = 25;

// The host terminal hung up (its window closed while hang-up signals are ignored). Not a
// DeviceError: no recovery can help a program that has lost its screen, so this ends it.
class TerminalLost : public std::runtime_error {
 public:
  TerminalLost() : std::runtime_error("the terminal has gone away") {}
};

class NcursesConsole final : public KeyInput, public Bell, public Waitable {
 public:
  explicit NcursesConsole(Clock& clock);
  ~NcursesConsole() override;
  NcursesConsole(const NcursesConsole&) = delete;
  NcursesConsole& operator=(const NcursesConsole&) = delete;

  // Takes over the controlling terminal (/dev/tty, so redirected standard streams do not
  // matter). Throws DeviceError(ERR_DEVICE_UNAVAILABLE) with a message for the user when
  // there is no terminal or its type is unknown; the terminal is then left untouched.
  void start();
  // Gives the terminal back as it was found. Safe to call more than once; the destructor
  // calls it, so an exception that ends the program still restores the terminal.
  void stop();
  bool active() const;

  // Brings the host terminal up to date with screen.
  void paint(const Screen& screen);
  // paint() if the last paint is at least PAINT_INTERVAL_MS old; true if it painted.
  bool paint_if_due(int64_t now_ms, const Screen& screen);
  // Before the program blocks: paints what changed, at most once a frame. When the last
  // paint is too recent, paints nothing and returns the time the next frame is due, which
  // the wait takes as a deadline so the change is shown then.
  std::optional<int64_t> paint_before_wait(int64_t now_ms, const Screen& screen);

  // Never blocks. A terminal resize is handled here and never reaches the program.
  // Throws TerminalLost once the terminal has hung up.
  std::string poll_key() override;
  KeyEvent poll_event() override;
  // Asks the host terminal to mark pastes, or to stop; stop() always turns it off.
  void set_paste_marks(bool on) override;
  // The bell sounds with the next paint (or stop()), once however often it was rung.
  void ring() override;
  // The terminal for reading, a resize notice, and the time a pending ESC settles.
  void add_wait(WaitSet& ws) override;
  // A wait that found the terminal and the resize notice quiet woke for something else.
  void wait_ended(bool ready) override;

 private:
  void draw(const Screen& screen);
  // True when the host terminal shows exactly this screen, cursor and border.
  bool shows(const Screen& screen) const;
  // Takes what the terminal has typed into the decoder.
  void read_keys();

  struct Impl;
  Clock& clock_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vox
