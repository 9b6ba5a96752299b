#pragma once
// A file written at its end only: the capture file of a text receive, and the printer
// when its device is a DOS file name.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/errors.h"
#include "platform/files/dos_files.h"
#include "platform/files/fd_io.h"

namespace vox {

class AppendFile {
 public:
  AppendFile() = default;
  AppendFile(AppendFile&&) = default;
  AppendFile& operator=(AppendFile&&) = default;
  ~AppendFile() = default;  // closes

  // Opens for appending, creating the file when it does not exist. `ctx` decides what a
  // failed write means (a full disk is 61 for a file, 27 "out of paper" for a printer).
  // `files` must outlive this object.
  void open(DosFiles& files, std::string_view name, ErrnoContext ctx = ErrnoContext::File);
  // Opens a file that must not exist yet, creating it; 58 when the name is taken (by a file,
  // a directory or anything else), so a file someone else makes meanwhile is never written.
  void create_new(DosFiles& files, std::string_view name);
  bool is_open() const noexcept { return static_cast<bool>(fd_); }
  // Written through at once; 61 on a full disk, 52 when not open.
  void write(std::string_view bytes);
  // Bytes in the file now; 52 when not open.
  std::uint64_t size() const;
  // Cuts the file to length bytes; later writes go on from there (a text file's end mark
  // is overwritten this way). 52 when not open.
  void truncate(std::uint64_t length);
  void close();

 private:
  DosFiles* files_ = nullptr;
  UniqueFd fd_;
  std::string name_;
  ErrnoContext ctx_ = ErrnoContext::File;
};

}  // namespace vox
