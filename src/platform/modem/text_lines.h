#pragma once
// The small text files the modem consults (the phone book, the hosts file), read a line at
// a time straight from the descriptor. The stream library would do the same job but links
// in its whole locale machinery, which the program pays for in resident pages from the
// first second whether or not a file is ever read.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vox {

// A line longer than this is no line of a phone book or hosts file; it is skipped whole
// (it still counts as a line) instead of being held in memory however long it grows.
inline constexpr std::size_t TEXT_LINE_MAX = 64 * 1024;

// Calls each(line) for the lines of the file at path in order, each without its LF (a CR
// before it stays), the last one even without an LF, until each returns false or max_lines
// lines have been read. A file that cannot be opened or read has no lines. Returns whether
// the file could be opened.
bool read_text_lines(const std::string& path, std::size_t max_lines,
                     const std::function<bool(std::string_view)>& each);

// Whether the file at path can be opened for reading now.
bool text_file_readable(const std::string& path);

}  // namespace vox
