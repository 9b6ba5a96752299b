#pragma once
// The real program: devices on the host, then the start-up.
#include "app/options.h"

namespace vox {

int run_app(const Options& options);

}  // namespace vox
