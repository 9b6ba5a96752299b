#include "transfer/xmodem.h"

// Not built yet.
namespace vox {

void xmodem_receive(Program& p) {
  p.st.receive_active = false;
  p.st.receive_mode.clear();
}
void xmodem_transmit(Program& p) {
  p.st.transmit_active = false;
  p.st.transmit_mode.clear();
}
void cancel_xmodem_transmit(Program& p) {
  p.st.transmit_active = false;
  p.st.transmit_mode.clear();
}

}  // namespace vox
