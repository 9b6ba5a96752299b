#pragma once
// The printer behind "LPT1:" and friends.
#include <string>
#include <string_view>

namespace vox {

class Printer {
 public:
  virtual ~Printer() = default;
  // Opens the named printer device ("LPT1:") for output. Failures: 24, 25, 27, 68.
  virtual void open(std::string_view device) = 0;
  // A line end after every n characters on the named device (0: no limit).
  virtual void set_width(std::string_view device, int n) = 0;
  // The bytes of text, each CR followed by LF.
  virtual void write(std::string_view text) = 0;
  virtual void close() = 0;
  virtual bool is_open() const = 0;
};

}  // namespace vox
