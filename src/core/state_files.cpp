/*
 * Picks the files that state is kept in: the drives' own, or one drive C: over the state
 * directory.
 */
#include "core/state_files.h"

#include "core/program.h"
#include "platform/base/errors.h"

namespace vox {

bool state_files_kept(const Program& p) { return !p.run.state_dir || !p.run.state_dir->empty(); }

DosFiles& state_files(Program& p) {
  if (!p.run.state_dir) return p.dev.files;
  if (p.run.state_dir->empty())
    throw DeviceError(ERR_DISK_NOT_READY, "Not saved: " + p.run.state_dir_problem);
  // Made at the first request and held by the Program, so later calls share it.
  if (!p.state_files) p.state_files = std::make_unique<DosFiles>(DriveMap{{'C', *p.run.state_dir}}, 'C');
  return *p.state_files;
}

const DosFiles* state_files_if_kept(Program& p) { return state_files_kept(p) ? &state_files(p) : nullptr; }

}  // namespace vox
