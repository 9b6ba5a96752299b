/*
 * Splits a file into lines from 4096-byte reads, carrying an unfinished line over from one read to
 * the next, and hands each finished line that fits the size limit to the callback.
 */
#include "platform/modem/text_lines.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vox {

namespace {

int open_for_reading(const std::string& path) {
  int fd;
  do {
    // O_NOCTTY keeps a path that names a terminal from becoming the process's controlling
    // terminal.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

bool read_text_lines(const std::string& path, std::size_t max_lines,
                     const std::function<bool(std::string_view)>& each) {
  const int fd = open_for_reading(path);
  if (fd < 0) return false;
  std::string line;
  bool overlong = false;  // the line in progress passed TEXT_LINE_MAX: dropped at its end
  std::size_t lines = 0;
  bool more = lines < max_lines;
  char buf[4096];
  while (more) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the end, or an error (a directory): what came so far is all
    std::string_view chunk(buf, static_cast<std::size_t>(n));
    while (more && !chunk.empty()) {
      const std::size_t lf = chunk.find('\n');
      // Without an LF, lf is npos and the piece is the whole rest of the chunk.
      const std::string_view piece = chunk.substr(0, lf);
      if (!overlong && line.size() + piece.size() <= TEXT_LINE_MAX)
        line.append(piece);
      else
        overlong = true;
      if (lf == std::string_view::npos) break;
      chunk.remove_prefix(lf + 1);
      if (!overlong) more = each(line);
      more = more && ++lines < max_lines;
      line.clear();
      overlong = false;
    }
  }
  // Text after the last LF: "a\nb" gives "a" in the loop and "b" here. If the callback or
  // max_lines ended the loop, more is false and nothing follows.
  if (more && !overlong && !line.empty()) each(line);
  ::close(fd);
  return true;
}

bool text_file_readable(const std::string& path) {
  const int fd = open_for_reading(path);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace vox
