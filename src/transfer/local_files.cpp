#include "transfer/local_files.h"
#include "transfer/transfer_commands.h"

// Not built yet: the keys do nothing.
namespace vox {

void view_command(Program&) {}
void delete_command(Program&) {}
void screendump_command(Program&) {}
void view_file(Program&) {}
void delete_file(Program&) {}

}  // namespace vox
