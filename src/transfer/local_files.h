#pragma once
// Local file work: view, delete and screendump.

namespace vox {

struct Program;

// Called by the file prompt once view_file_name names an existing file.
void view_file(Program& p);
void delete_file(Program& p);

}  // namespace vox
