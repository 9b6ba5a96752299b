#include "transfer/transfer_commands.h"
#include "transfer/transfer_hooks.h"

// Not built yet: the keys do nothing and no transfer is ever active.
namespace vox {

void receive_command(Program&) {}
void transmit_command(Program&) {}

bool transmit_pass(Program& p) {
  p.st.transmit_active = false;
  return false;
}
void capture_chunk(Program& p, const std::string& chunk) {
  if (p.capture) p.capture->write(chunk);
}

}  // namespace vox
