#pragma once
// The real program: devices on the host, then the start-up.
#include "app/options.h"

namespace vox {

int run_app(const Options& options);

// `--list`: the serial ports of this machine on standard output.
int list_ports();

}  // namespace vox
