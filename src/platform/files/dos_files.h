#pragma once
// Drives and DOS file names on a Linux host. Each drive letter stands for a host
// directory; every drive has its own current directory, starting at its root. Names are
// DOS names ("B:\TELECOM\FILE.TXT", "B:FILE.TXT", "FILE.TXT", "\DIR\X"); existing
// components are found without regard to case, new files are created as typed, and nothing
// reaches above a drive's root (".." past the root, or a symbolic link leading outside the
// drive, is a bad file name). Every failure throws DeviceError with the program's codes:
// 53 file not found, 58 file exists, 61 disk full, 64 bad file name, 67 too many files,
// 70 write protected, 71 drive not mapped or not ready, 72 media error.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/dos_name.h"

namespace vox {

// Drive letter ('A' to 'Z', upper case) to host directory.
using DriveMap = std::map<char, std::string>;

// What a file looked like at one moment: enough to tell that it was not touched since.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;  // last modification, nanoseconds since 1970
  std::uint64_t device = 0, inode = 0;
  bool operator==(const FileStamp&) const = default;
};

class DosFiles {
 public:
  // Return codes of chdir and getdir, as the directory commands expect them.
  static constexpr int RC_OK = 0;
  static constexpr int RC_PATH_NOT_FOUND = 3;
  static constexpr int RC_INVALID_DRIVE = 15;

  // A:, B: and C: all standing for start_dir.
  static DriveMap default_drive_map(const std::string& start_dir);

  // current_drive: the drive of names given without one (the state files live in its
  // current directory). Lower-case letters in the map or here are taken as upper case.
  explicit DosFiles(DriveMap drives, char current_drive = 'C');

  char current_drive() const noexcept { return current_; }
  bool is_mapped(char drive) const;

  // False for a missing file (or a missing directory on the way); true only for a file,
  // never a directory. Bad names and unmapped drives still throw.
  bool exists(std::string_view name) const;
  std::uint64_t length(std::string_view name) const;
  // Last modification, in seconds since 1970; and setting it, so a received file keeps the
  // date its sender gave.
  std::int64_t modified_time(std::string_view name) const;
  void set_modified_time(std::string_view name, std::int64_t epoch_s);
  // Size, modification time and identity of a file (53 when missing, as length).
  FileStamp stamp(std::string_view name) const;
  // The last component of a name as it is spelt on disk ("my file.txt" for "MY FILE.TXT");
  // as given when there is no such file.
  std::string name_on_disk(std::string_view name) const;
  // Whether two names lead to the same file: the same file on disk (through a link or
  // another spelling) when both exist, else the same entry of the same directory without
  // regard to case, as a lookup would find it once it is made.
  bool same_file(std::string_view a, std::string_view b) const;
  // The same with b taken in other's drives.
  bool same_file(std::string_view a, const DosFiles& other, std::string_view b) const;
  // Whether this program has the file open now (a capture, a printer file, a log), under
  // any name.
  bool open_in_this_program(std::string_view name) const;
  // The whole file; 53 when missing. Meant for small files (state files, key files):
  // more than MAX_READ_ALL bytes gives 7 (out of memory) instead of exhausting memory.
  static constexpr std::uint64_t MAX_READ_ALL = 16u << 20;
  std::string read_all(std::string_view name) const;
  // Replaces (or creates) the file so that it is never seen half-written: the bytes go to
  // a file beside it, are synced, and the new file is renamed over the old one. On any
  // failure (61 on a full disk) the old file is left as it was.
  void write_atomic(std::string_view name, std::string_view bytes);
  // Removes what write_atomic of `name` left behind when its program was killed part way:
  // only its hidden temporaries of that very name, beside the file `name` leads to, and
  // only those whose program is no longer running. Tidying only: never throws. Returns how
  // many it removed.
  int remove_stale_temporaries(std::string_view name) noexcept;
  // Appends, creating the file when it does not exist.
  void append(std::string_view name, std::string_view bytes);
  void remove(std::string_view name);
  // Within one drive only (64 otherwise); 53 when from is missing, 58 when to exists.
  // Renaming a file to its own name (in any case) succeeds and takes the new spelling.
  void rename(std::string_view from, std::string_view to);
  // Files (not directories) matching a pattern such as "B:\TELECOM\*.TXT"; a pattern that
  // is a bare drive or ends in "\" lists everything there. Names as on disk, sorted;
  // empty when nothing matches; 53 when the directory does not exist.
  std::vector<std::string> list(std::string_view pattern) const;
  // Bytes available to this program on the drive; 71 when unmapped or unreadable.
  std::uint64_t free_space(char drive) const;

  // Changes the current directory of the drive named in path ("B:\TELECOM"; a relative
  // path and a trailing NUL are accepted too). RC_OK, RC_PATH_NOT_FOUND or
  // RC_INVALID_DRIVE; never throws.
  int chdir(std::string_view path);
  // The current directory of the drive, without drive and leading "\": "" at the root,
  // "TELECOM\SUB" below it, with the names as on disk. RC_OK or RC_INVALID_DRIVE (out is
  // left alone then).
  int getdir(char drive, std::string& out) const;

  // Test seam only: the next `count` operations that write to the disk (write_atomic,
  // append, remove, rename, RecordFile::write, AppendFile::write) fail with DeviceError
  // `code` before touching anything. Opening files is never affected.
  void inject_failure(int code, int count = 1);

 private:
  friend class RecordFile;
  friend class AppendFile;

  struct Drive {
    std::string root;
    std::vector<std::string> cwd;  // components below the root, as on disk
  };

  // Where a name leads on the host.
  struct Resolved {
    char drive = 0;
    std::string entry;               // host path of the named directory entry
    std::string target;              // where it leads (a link inside the drive followed)
    std::vector<std::string> parts;  // components below the root, as on disk (or as typed)
    bool exists = false;
    bool is_dir = false;
    bool is_regular = false;
    bool is_char_device = false;
    unsigned mode = 0;
    unsigned uid = 0;
    unsigned gid = 0;
  };

  Resolved resolve(std::string_view name) const;
  Resolved resolve(const DosName& name) const;
  const Drive& drive_for(char letter) const;
  std::string drive_root(char letter) const;
  // Throws unless r names a regular file: 53 when missing or a directory, 64 otherwise.
  static void require_regular(const Resolved& r, std::string_view name);
  void take_injected_failure();
  // Opens for appending, creating it; files and character devices only.
  int open_append(const Resolved& r, std::string_view name) const;

  std::map<char, Drive> drives_;
  char current_;
  int injected_code_ = 0;
  int injected_count_ = 0;
  mutable unsigned temp_serial_ = 0;
};

}  // namespace vox
