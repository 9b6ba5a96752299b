#pragma once
// The real program: devices on the host, then the start-up.
#include "app/options.h"

namespace vox {

// This run's line, maps, reconnect and flow choice from the options.
void apply_run_options(const Options& options, RunOptions& run);

int run_app(const Options& options);

// `--list`: the serial ports of this machine on standard output.
int list_ports();

}  // namespace vox
