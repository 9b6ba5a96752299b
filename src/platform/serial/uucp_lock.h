#pragma once
// UUCP lock files: the convention older serial programs use to keep off a port another
// program has, beside flock and TIOCEXCL. A lock is the file LCK..NAME in a lock directory
// holding the owner's PID as ten right-aligned decimal digits and a newline. A lock whose
// PID no longer runs is stale and is replaced. The lock is removed when it is released,
// and at exit for any still held.
#include <optional>
#include <string>
#include <vector>

namespace vox {

// Where lock files live, in order of preference: the first that exists and can be written
// gets ours; every one is looked at for another program's lock.
std::vector<std::string> default_lock_dirs();

// The lock file's name for a device path: the device it leads to (a symlink is followed,
// so two names of one device share a lock), named as below /dev with '/' as '_'
// ("/dev/ttyUSB0" -> "LCK..ttyUSB0", "/dev/pts/3" -> "LCK..pts_3"); a device outside /dev by
// its file name.
std::string lock_file_name(const std::string& device_path);

class UucpLock {
 public:
  enum class Result { Taken, NoDirectory, InUse };

  UucpLock() = default;
  ~UucpLock() { release(); }
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;

  // Takes the lock for device_path. InUse when a live program (this one included, through
  // another open of the same device) holds it; NoDirectory when no lock directory can be
  // written (the port is then used without a lock file); Taken otherwise.
  Result acquire(const std::vector<std::string>& dirs, const std::string& device_path);
  // Removes our lock file. Never throws; does nothing without a lock.
  void release();
  bool held() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The running program that holds a lock file for device_path in any of dirs, if one does
// (a stale lock names nobody). Only looks; takes and removes nothing.
std::optional<long> lock_holder(const std::vector<std::string>& dirs, const std::string& device_path);

// The PID a lock file holds: ten-digit text (blanks around it allowed) or the old four-byte
// binary form. nullopt for anything else.
std::optional<long> lock_file_pid(const std::string& content);

}  // namespace vox
