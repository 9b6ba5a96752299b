#include "transfer/file_request.h"

#include "transfer/text_receive.h"
#include "transfer/text_transmit.h"
#include "transfer/transfer_commands.h"
#include "transfer/transfer_hooks.h"

// Being built: the prompt does nothing yet.
namespace vox {

void receive_command(Program&) {}
void transmit_command(Program&) {}
void prompt_file_spec(Program&) {}
void list_files(Program&, const std::string&) {}
void show_free_space(Program&, const std::string&) {}
void set_xmodem_frame(Program&) {}
void restore_line_frame(Program&) {}

bool transmit_pass(Program& p) {
  p.st.transmit_active = false;
  return false;
}
void capture_chunk(Program& p, const std::string& chunk) {
  if (p.capture) p.capture->write(chunk);
}

void start_receive(Program&) {}
void end_receive(Program&) {}
void open_text_append(Program&, AppendFile&, const std::string&) {}
void close_text_append(Program&, AppendFile&, const std::string&) {}
void start_transmit(Program&) {}
void finish_transmit(Program&) {}
void terminate_transmit(Program&) {}

}  // namespace vox
