#pragma once
// The user's own small text files (the profiles' config), read whole, and the private
// directory that holds them.
#include <cstddef>
#include <string>

namespace vox {

struct SmallFile {
  // 0 when read; ENOENT when there is no such file; EFBIG when it is longer than the
  // limit (nothing of it is kept); otherwise the errno of the open or read.
  int error = 0;
  std::string text;
};

// Reads the regular file at path whole, up to max_bytes; a directory or a device is EISDIR
// or ENODEV rather than something to read from, so a config pointed at a tty cannot block
// the start.
SmallFile read_small_file(const std::string& path, std::size_t max_bytes);

// Makes the directory at path with mode 0700, and any missing parent directory the same
// way; one that is there already is left as it is. Returns 0 or the errno of the mkdir
// that failed (ENOTDIR when something on the way is not a directory).
int make_private_directory(const std::string& path);

// The text of an errno, for a message.
std::string errno_text(int err);

}  // namespace vox
