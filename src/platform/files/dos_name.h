#pragma once
// DOS file names taken apart, without touching the disk: the drive letter, whether the
// name starts at the drive's root, and its components. Also the DOS wildcard match used by
// directory listings. Case is folded for ASCII letters only, as DOS does.
#include <string>
#include <string_view>
#include <vector>

namespace vox {

struct DosName {
  char drive = 0;                  // upper-case drive letter; 0 when the name has none
  bool absolute = false;           // starts with "\" or "/" (after the drive)
  std::vector<std::string> parts;  // components as typed; "." removed, ".." kept
};

// "B:\TELECOM\FILE.TXT", "B:FILE.TXT", "FILE.TXT", "\DIR\X"; "\" and "/" both separate.
// Throws DeviceError 64 for an empty name, a NUL or other control character, a ":" that
// does not follow a drive letter in the second position, or a wildcard ("*", "?") in a
// component (in the last component, wildcards are allowed when allow_wildcards is set).
// A name may be a bare drive ("B:") or end in a separator; then it names a directory.
DosName parse_dos_name(std::string_view name, bool allow_wildcards = false);

// ASCII letters compare without regard to case; every other byte exactly.
bool same_name_ignoring_case(std::string_view a, std::string_view b);
// Orders names the way a listing shows them: case-insensitive first, bytes to break ties.
bool name_less(std::string_view a, std::string_view b);

// DOS wildcards: "*" any run of characters, "?" one character, without regard to case.
// "X.*" also matches "X" (so "*.*" matches names without an extension), and a pattern
// ending in "." matches only names without an extension.
bool dos_wildcard_match(std::string_view pattern, std::string_view name);

}  // namespace vox
