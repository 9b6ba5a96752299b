#pragma once
// Printer operations as the terminal uses them. The recovery knows two printer failures,
// a timeout and "check printer"; a printer that cannot be opened, or a print command that
// died, is reported as the latter so that printout is switched off and the terminal goes
// on (a device fault or a missing device would otherwise end the program).
#include <utility>

#include "platform/base/errors.h"

namespace vox {

template <class F>
decltype(auto) printer_call(F&& f) {
  try {
    return std::forward<F>(f)();
  } catch (const DeviceError& e) {
    if (e.code() == ERR_DEVICE_TIMEOUT || e.code() == ERR_OUT_OF_PAPER) throw;
    throw DeviceError(ERR_OUT_OF_PAPER, e.detail(), e.site());
  }
}

}  // namespace vox
