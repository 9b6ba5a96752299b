#pragma once
// The files of a batch transfer on the program's drives: sent from named files, received
// into one directory (the logged drive, or a directory on it) under the sender's name made
// safe, never over an existing file. A download that breaks off leaves its partial file and
// a small record beside it (RESUME_RECORD_PREFIX + name + RESUME_RECORD_SUFFIX, hidden)
// saying what it holds; a sender that offers to resume continues only such a file, and only
// while it is exactly as it was left.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/dos_files.h"
#include "transfer/protocols/transfer_link.h"

namespace vox::proto {

// Longest name a received file gets (the extension is kept when a name is cut).
inline constexpr std::size_t MAX_RECEIVED_NAME = 64;
// Name given when nothing usable is left of the sent one.
inline constexpr std::string_view GENERATED_NAME = "RECEIVED";

// The record beside a partial file "X": ".X.resume". A received name never starts with a
// dot, so no sender can name a record, nor one of the state files' temporaries.
inline constexpr std::string_view RESUME_RECORD_PREFIX = ".";
inline constexpr std::string_view RESUME_RECORD_SUFFIX = ".resume";

// The sender's name as a plain file name in the receive directory: only the part after the
// last "/" or "\" (so no directory, no "..", no drive), without control characters, with
// DOS's reserved characters and blanks turned into "_", without leading dots (no hidden
// files, no "." or "..") or trailing dots and blanks, at most MAX_RECEIVED_NAME bytes.
// Empty when nothing is left; the store then uses GENERATED_NAME.
std::string safe_received_name(std::string_view sent);

// The n-th alternative to a name that is taken: "REPORT-1.TXT", "REPORT-2.TXT", ... The
// number goes before the extension so the file keeps its type and lists beside the first.
std::string numbered_name(std::string_view name, int n);

class DosFileStore final : public FileStore {
 public:
  // receive_dir: where received files go, a DOS directory such as "B:" (the current
  // directory of B) or "B:\INCOMING". `files` must outlive the store. The program's state
  // files and every file it has open are never received into, under any name. The state
  // files are taken in `files` unless the run keeps them in their own (`state_files`; null
  // when it keeps none).
  DosFileStore(DosFiles& files, std::string receive_dir);
  DosFileStore(DosFiles& files, std::string receive_dir, const DosFiles* state_files);

  // Files to send, in order, by DOS name.
  void add_to_send(std::string name);

  std::unique_ptr<SourceFile> next_to_send() override;
  std::unique_ptr<SinkFile> open_received(const std::string& sent_name, std::optional<int64_t> length,
                                          int64_t mtime, bool resume) override;

  // Full DOS names of the files received, in order.
  const std::vector<std::string>& received() const { return received_; }
  // Lines for the screen about names that differ from what the sender gave:
  // "saved as B:REPORT-1.TXT".
  const std::vector<std::string>& notes() const { return notes_; }

  // Alternatives tried before a received file is refused.
  static constexpr int MAX_NUMBERED = 999;

 private:
  std::string in_receive_dir(std::string_view name) const;
  std::string record_of(std::string_view candidate) const;
  // The program's own files, which no received file may become or change.
  bool is_protected(const std::string& full) const;
  // The partial file `full`, left by a broken-off download of this very offer and not
  // changed since, opened to go on; null when it is anything else.
  std::unique_ptr<SinkFile> resume_partial(const std::string& full, const std::string& candidate,
                                           const std::string& base, int64_t length, int64_t mtime);

  DosFiles& files_;
  const DosFiles* state_files_;
  std::string receive_dir_;
  std::deque<std::string> to_send_;
  std::vector<std::string> received_;
  std::vector<std::string> notes_;
  std::optional<std::string> resumed_sent_;  // the sent name of the file just resumed
};

}  // namespace vox::proto
