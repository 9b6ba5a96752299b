#pragma once
// The keyboard in PC form: nothing, one byte, or a NUL byte followed by an extended code.
#include <string>

#include "platform/base/pc_key_codes.h"

namespace vox {

class KeyInput {
 public:
  virtual ~KeyInput() = default;
  // Returns at once: "" when no key is ready, one byte for an ordinary key, or two bytes
  // "\0" + code for an extended key (keycode::F1, keycode::HOME, ...).
  virtual std::string poll_key() = 0;
};

class Bell {
 public:
  virtual ~Bell() = default;
  virtual void ring() = 0;
};

}  // namespace vox
