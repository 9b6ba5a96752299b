/*
 * Connects the batch engines to DOS files. A store hands out queued names one at a time as open
 * sources, and turns each announced name into an open sink under a cleaned, unused name, or under
 * an existing one when resuming. Engines then read or write through those objects, while the store
 * keeps lists of opened names and of notes for the user. Device errors on opening mostly pass to
 * the caller; only some make the store try another name.
 */
#include "transfer/protocols/dos_file_store.h"

#include <algorithm>

#include "platform/base/errors.h"
#include "platform/files/append_file.h"
#include "platform/files/dos_name.h"
#include "platform/files/record_file.h"

namespace vox::proto {
namespace {

// Slashes are not listed because safe_received_name has cut everything up to the last one before
// it uses this test.
bool reserved(char c) {
  switch (c) {
    case '"': case '*': case ':': case '<': case '>': case '?': case '|': case ' ':
      return true;
    default:
      return false;
  }
}

class DosSource final : public SourceFile {
 public:
  DosSource(DosFiles& files, const std::string& dos_name) {
    const DosName parsed = parse_dos_name(dos_name);
    if (parsed.parts.empty()) throw DeviceError(ERR_BAD_FILE_NAME, dos_name + ": names no file");
    name_ = parsed.parts.back();
    file_.open(files, dos_name, false);
    // The size is fixed here and governs every later read, so a file that grows while being sent
    // is still sent at this length.
    size_ = static_cast<int64_t>(file_.size_bytes());
    mtime_ = files.modified_time(dos_name);
  }
  const std::string& name() const override { return name_; }
  int64_t size() const override { return size_; }
  int64_t mtime() const override { return mtime_; }
  std::string read(int64_t offset, std::size_t n) override {
    std::string out;
    if (offset < 0 || offset >= size_) return out;
    // Cuts the request at the announced end: with size 1000, a read of 1024 at 900 yields 100
    // bytes.
    n = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(n), size_ - offset));
    // One read for the whole span: a sender asks for many kilobytes at a time.
    out = file_.read_bytes(static_cast<uint64_t>(offset), n);
    // A file that shrank while it was sent reads as NUL bytes to its announced length.
    out.resize(n, '\0');
    return out;
  }

 private:
  std::string name_;
  RecordFile file_;
  int64_t size_ = 0;
  int64_t mtime_ = 0;
};

class DosSink final : public SinkFile {
 public:
  DosSink(DosFiles& files, std::string dos_name, AppendFile file)
      : files_(files), name_(std::move(dos_name)), file_(std::move(file)) {
    // Taken once at opening: it remains the resume point and does not move as write appends.
    offset_ = static_cast<int64_t>(file_.size());
  }
  const std::string& name() const override { return name_; }
  int64_t offset() const override { return offset_; }
  void write(std::string_view bytes) override { file_.write(bytes); }
  void finish(std::optional<int64_t> length, int64_t mtime) override {
    // Drops padding from the last block: 1024 bytes written for a length of 1000 are cut to 1000.
    // A shorter file is left as it is, and an unknown length cuts nothing.
    if (length && *length >= 0 && file_.size() > static_cast<uint64_t>(*length)) {
      file_.truncate(static_cast<uint64_t>(*length));
    }
    file_.close();
    if (mtime > 0) {
      // The date is a courtesy: a file system that will not take it keeps the file anyway.
      try {
        files_.set_modified_time(name_, mtime);
      } catch (const DeviceError&) {
      }
    }
  }
  // Closing errors are swallowed, since the transfer has already failed and the partial file is to
  // stay for a resume.
  void abandon() override {
    try {
      file_.close();
    } catch (const DeviceError&) {
    }
  }

 private:
  DosFiles& files_;
  std::string name_;
  AppendFile file_;
  int64_t offset_ = 0;
};

}  // namespace

// The order of steps matters. "in/C:..my file?.txt " loses the path, then the drive, then the
// outer dots and blanks, and ends as "my_file_.txt".
std::string safe_received_name(std::string_view sent) {
  const std::size_t sep = sent.find_last_of("/\\");
  if (sep != std::string_view::npos) sent.remove_prefix(sep + 1);
  // A drive in front of a bare name ("C:REPORT") goes too.
  if (sent.size() >= 2 && sent[1] == ':' && ((sent[0] >= 'A' && sent[0] <= 'Z') || (sent[0] >= 'a' && sent[0] <= 'z'))) {
    sent.remove_prefix(2);
  }
  std::string out;
  for (char c : sent) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 32 && u != 127) out.push_back(c);
  }
  // Trimming follows the removal of control characters, so none can shield a leading dot, and
  // precedes the replacement, which would turn outer blanks into "_".
  const std::size_t first = out.find_first_not_of(". ");
  out.erase(0, first == std::string::npos ? out.size() : first);
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  std::replace_if(out.begin(), out.end(), reserved, '_');
  if (out.size() > MAX_RECEIVED_NAME) {
    const std::size_t dot = out.rfind('.');
    const std::size_t ext = dot == std::string::npos ? 0 : out.size() - dot;
    // ext counts the dot. A 70-byte name ending in ".txt" keeps its first 60 bytes plus those 4; a
    // longer tail than 16 is not treated as an extension and is simply cut.
    if (ext > 0 && ext <= 16) {
      out = out.substr(0, MAX_RECEIVED_NAME - ext) + out.substr(dot);
    } else {
      out.resize(MAX_RECEIVED_NAME);
    }
  }
  return out;
}

// Only the last dot counts: "A.TAR.GZ" with 2 becomes "A.TAR-2.GZ". Without a dot, or with just a
// leading one, the number goes at the end.
std::string numbered_name(std::string_view name, int n) {
  const std::size_t dot = name.rfind('.');
  const std::string suffix = "-" + std::to_string(n);
  if (dot == std::string_view::npos || dot == 0) return std::string(name) + suffix;
  return std::string(name.substr(0, dot)) + suffix + std::string(name.substr(dot));
}

DosFileStore::DosFileStore(DosFiles& files, std::string receive_dir)
    : files_(files), receive_dir_(std::move(receive_dir)) {}

void DosFileStore::add_to_send(std::string name) { to_send_.push_back(std::move(name)); }

std::unique_ptr<SourceFile> DosFileStore::next_to_send() {
  if (to_send_.empty()) return nullptr;
  const std::string name = to_send_.front();
  // Removed before the file is opened, so a name whose opening throws is not offered again.
  to_send_.pop_front();
  return std::make_unique<DosSource>(files_, name);
}

std::string DosFileStore::in_receive_dir(std::string_view name) const {
  std::string dir = receive_dir_;
  // No separator after a colon: "B:" must give "B:NAME" in the current directory, as "B:\NAME"
  // would mean the root.
  if (!dir.empty() && dir.back() != ':' && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  return dir + std::string(name);
}

std::unique_ptr<SinkFile> DosFileStore::open_received(const std::string& sent_name, std::optional<int64_t>, int64_t,
                                                      bool resume) {
  std::string base = safe_received_name(sent_name);
  if (base.empty()) base = GENERATED_NAME;

  // Resuming is the one case where an existing file is opened for more data; its present length
  // becomes the sink's offset. If there is none, the search below creates it.
  if (resume) {
    const std::string full = in_receive_dir(base);
    if (files_.exists(full)) {
      AppendFile f;
      f.open(files_, full);
      received_.push_back(full);
      return std::make_unique<DosSink>(files_, full, std::move(f));
    }
  }
  // n = 0 tries the plain name, so up to MAX_NUMBERED + 1 names are tried in all.
  for (int n = 0; n <= MAX_NUMBERED; ++n) {
    const std::string candidate = n == 0 ? base : numbered_name(base, n);
    const std::string full = in_receive_dir(candidate);
    if (files_.exists(full)) continue;
    AppendFile f;
    try {
      f.open(files_, full);
    } catch (const DeviceError& e) {
      // A directory of that name, or a name the drive will not take: try the next one.
      if (e.code() == ERR_FILE_NOT_FOUND || e.code() == ERR_BAD_FILE_NAME) continue;
      // Other device errors would not be cured by a new name, so they end the search and reach the
      // caller.
      throw;
    }
    if (f.size() != 0) continue;  // appeared meanwhile: leave it alone
    received_.push_back(full);
    // Compared with the name as sent, so cleaning alone also causes a note, as when "MY FILE"
    // becomes "MY_FILE".
    if (candidate != sent_name) notes_.push_back("saved as " + full);
    return std::make_unique<DosSink>(files_, full, std::move(f));
  }
  // The null return makes the engine skip this file; the note tells the user why.
  notes_.push_back("no free name for " + base);
  return nullptr;
}

}  // namespace vox::proto
