#pragma once
// Random-access files of fixed 128-byte records, numbered from 1 (the dialing directory,
// the key file, XMODEM transfers).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/dos_files.h"
#include "platform/files/fd_io.h"

namespace vox {

inline constexpr int RECORD_SIZE = 128;

class RecordFile {
 public:
  RecordFile() = default;
  RecordFile(RecordFile&&) = default;
  RecordFile& operator=(RecordFile&& other) noexcept;  // writes and closes what it held
  ~RecordFile();  // writes what is held, then closes

  // Opens for reading and writing; 53 when missing unless create_if_missing. A file that
  // may not be written (read-only disk) still opens: writes then fail with 70.
  // `files` must outlive this object.
  void open(DosFiles& files, std::string_view name, bool create_if_missing);
  // Opens the file empty, creating or truncating it (an XMODEM receive re-creates its file).
  void create(DosFiles& files, std::string_view name);
  bool is_open() const noexcept { return static_cast<bool>(fd_); }
  // False when the file opened only for reading (a protected file or disk).
  bool writable() const noexcept { return is_open() && !read_only_; }

  // Record n (from 1) as exactly RECORD_SIZE bytes. A record past the end, or the missing
  // tail of a short last record, reads as NUL bytes. 63 for n < 1, 52 when not open.
  std::string read(int n) const;
  // Up to n bytes from byte offset on, in one call where the system allows; fewer only at
  // the end of the file (nothing is padded). For readers that stream a file, not records.
  std::string read_bytes(std::uint64_t offset, std::size_t n) const;
  // Writes record n: data cut to RECORD_SIZE bytes or padded with NULs. Writing past the
  // end extends the file (records in between read as NULs). 61 disk full, 70 protected.
  void write(int n, std::string_view data);
  // Writes data as the records from n on, in one call: the last one padded with NULs.
  // Fails as write does, for all of them at once.
  void write_records(int n, std::string_view data);
  // From now until the file is closed, records written one after another are held and
  // written in large pieces (a transfer writes a record or eight a block, and each write
  // costs system calls). Space for what is held is set aside on the drive first, so a full
  // disk still fails the very write that would not fit; where it cannot be set aside, every
  // write goes straight to the file as before. Reading, and any write out of sequence,
  // write out what is held first.
  void gather_writes();
  // Records in the file, a partial last record counting as one.
  int record_count() const;
  std::uint64_t size_bytes() const;
  void close();

 private:
  void open_with(DosFiles& files, std::string_view name, int flags);
  void require_open() const;
  void put(long long offset, std::string_view bytes);
  void write_held() const;
  void release_reserve() noexcept;
  static void require_record(int n);

  DosFiles* files_ = nullptr;
  UniqueFd fd_;
  std::string name_;
  bool read_only_ = false;
  // Gathered writes: held_ belongs at held_from_; the drive has space set aside up to
  // reserved_to_. Mutable because reading must write them out first.
  bool gather_ = false;
  mutable std::string held_;
  mutable long long held_from_ = 0;
  long long reserved_to_ = 0;
  long long size_limit_ = 0;
};

}  // namespace vox
