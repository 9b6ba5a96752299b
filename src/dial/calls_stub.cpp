#include "dial/calls.h"

// Stand-ins until placing a call is built: nothing is dialled.
namespace vox {

void place_call(Program&, int) {}
void manual_dial(Program&) {}

}  // namespace vox
