#pragma once
// The keyboard in PC form: nothing, one byte, or a NUL byte followed by an extended code.
#include <string>

#include "platform/base/host_key.h"
#include "platform/base/pc_key_codes.h"

namespace vox {

class KeyInput {
 public:
  virtual ~KeyInput() = default;
  // Returns at once: "" when no key is ready, one byte for an ordinary key, or two bytes
  // "\0" + code for an extended key (keycode::F1, keycode::HOME, ...).
  virtual std::string poll_key() = 0;
  // Returns at once: the next key with what the host terminal said of it (a named key with
  // its modifiers, the Unicode character, a paste mark), also one the PC has no form for;
  // an empty event when none is ready. A keyboard that knows no more than the PC form
  // gives that.
  virtual KeyEvent poll_event() { return KeyEvent(poll_key()); }
  // The host terminal marks what is pasted (ESC [ 200 ~ ... ESC [ 201 ~) while on.
  virtual void set_paste_marks(bool) {}
};

class Bell {
 public:
  virtual ~Bell() = default;
  virtual void ring() = 0;
};

}  // namespace vox
