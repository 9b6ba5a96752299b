#pragma once
// The one recovery routine: from an error code and the site of the failure it picks the
// message, resets shared state and names the point where work continues.
#include <string>

#include "core/failure.h"
#include "core/program.h"

namespace vox {

// Sets status_text to the reason for a file error ("" for codes without one).
void failure_reason(Program& p, int code);

// Acts on one failure and returns where work continues. Ends the program (ProgramExit) for
// a missing serial port and for anything not in its table.
Resume recover(Program& p, int code, SiteNumber site, const std::string& detail = {});

// Runs f. Returns Resume::None when it completes; when a DeviceError leaves it, the
// recovery's choice; when a ResumeSignal leaves it, the point it carries.
template <class F>
Resume guarded(Program& p, F&& f) {
  try {
    std::forward<F>(f)();
    return Resume::None;
  } catch (const DeviceError& e) {
    return recover(p, e.code(), e.site(), e.detail());
  } catch (const ResumeSignal& s) {
    return s.where;
  }
}

// For an owner that does not own r: carries it outward.
[[noreturn]] inline void pass_on(Resume r) { throw ResumeSignal{r}; }

// The leaving sequence: two blank lines, "(returning to DOS)", a short pause, then every
// file is closed. The caller ends the program.
void leaving_sequence(Program& p);
void close_all_files(Program& p);

}  // namespace vox
