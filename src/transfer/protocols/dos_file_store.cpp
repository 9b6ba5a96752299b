#include "transfer/protocols/dos_file_store.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "core/constants.h"
#include "platform/base/errors.h"
#include "platform/files/append_file.h"
#include "platform/files/dos_name.h"
#include "platform/files/record_file.h"
#include "transfer/protocols/crc.h"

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
    file_.open(files, dos_name, false);
    // The receiver gets the name as the file has it: the prompt's copy may be upper-cased.
    name_ = files.name_on_disk(dos_name);
    size_ = static_cast<int64_t>(file_.size_bytes());
    mtime_ = files.modified_time(dos_name);
  }
  const std::string& name() const override { return name_; }
  int64_t size() const override { return size_; }
  int64_t mtime() const override { return mtime_; }
  std::string read(int64_t offset, std::size_t n) override {
    std::string out;
    if (offset < 0 || offset >= size_) return out;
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

// What a broken-off download left: the offer it came from, and the partial file as it was
// when the download ended.
struct ResumeRecord {
  std::string sent;        // the sender's name, made safe
  int64_t length = 0;      // announced length
  int64_t mtime = 0;       // announced date
  uint64_t size = 0;       // bytes in the partial file
  int64_t modified_ns = 0; // its modification time then
  uint32_t crc = 0;        // CRC-32 of all of it
};

constexpr std::string_view RECORD_MAGIC = "VOXLINE PARTIAL DOWNLOAD 1";
// A record is a few lines; anything much longer is not one of ours.
constexpr uint64_t MAX_RECORD_BYTES = 1024;

std::string record_text(const ResumeRecord& r) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "length %" PRId64 "\nmtime %" PRId64 "\nsize %" PRIu64 "\nmodified %" PRId64
                "\ncrc32 %08" PRIx32 "\n", r.length, r.mtime, r.size, r.modified_ns, r.crc);
  return std::string(RECORD_MAGIC) + "\nsent " + r.sent + "\n" + buf;
}

std::optional<ResumeRecord> parse_record(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) return std::nullopt;  // cut short
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  if (lines.size() != 7 || lines[0] != RECORD_MAGIC || lines[1].rfind("sent ", 0) != 0) return std::nullopt;
  ResumeRecord r;
  r.sent = lines[1].substr(5);
  auto number = [&](const std::string& line, const char* key, auto& out, int base) {
    const std::string k = std::string(key) + " ";
    if (line.rfind(k, 0) != 0 || line.size() == k.size() || line.size() > k.size() + 20) return false;
    const std::string digits = line.substr(k.size());
    if (digits.find_first_not_of(base == 16 ? "0123456789abcdef" : "-0123456789") != std::string::npos) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(digits.c_str(), &end, base);
    if (errno != 0 || *end != '\0') return false;
    out = static_cast<std::remove_reference_t<decltype(out)>>(v);
    return true;
  };
  if (!number(lines[2], "length", r.length, 10) || !number(lines[3], "mtime", r.mtime, 10) ||
      !number(lines[4], "size", r.size, 10) || !number(lines[5], "modified", r.modified_ns, 10) ||
      !number(lines[6], "crc32", r.crc, 16))
    return std::nullopt;
  if (r.length < 0 || static_cast<int64_t>(r.size) < 0 || r.size > static_cast<uint64_t>(r.length)) return std::nullopt;
  return r;
}

std::optional<ResumeRecord> read_record(DosFiles& files, const std::string& name) {
  if (!files.exists(name) || files.length(name) > MAX_RECORD_BYTES) return std::nullopt;
  return parse_record(files.read_all(name));
}

// Removes a record of ours that no longer stands for anything; anything else of that name
// is not ours and stays.
void drop_record(DosFiles& files, const std::string& name) {
  if (read_record(files, name)) files.remove(name);
}

uint32_t crc_of_file(DosFiles& files, const std::string& name, uint64_t size) {
  RecordFile f;
  f.open(files, name, false);
  uint32_t crc = 0;
  constexpr std::size_t CHUNK = 1 << 16;
  for (uint64_t at = 0; at < size;) {
    const std::string part = f.read_bytes(at, static_cast<std::size_t>(std::min<uint64_t>(CHUNK, size - at)));
    if (part.empty()) break;
    crc = crc32(part, crc);
    at += part.size();
  }
  return crc;
}

class DosSink final : public SinkFile {
 public:
  // crc: of the bytes already in the file (a resumed one). record: where to say what is
  // left if the download breaks off; announced: the offer it is recorded under.
  DosSink(DosFiles& files, std::string dos_name, AppendFile file, std::string record, ResumeRecord announced,
          bool length_known, uint32_t crc)
      : files_(files), name_(std::move(dos_name)), file_(std::move(file)), record_(std::move(record)),
        announced_(std::move(announced)), length_known_(length_known), crc_(crc), kept_crc_(crc) {
    offset_ = static_cast<int64_t>(file_.size());
  }
  const std::string& name() const override { return name_; }
  int64_t offset() const override { return offset_; }
  std::optional<uint32_t> kept_crc32() const override {
    if (offset_ == 0) return std::nullopt;
    return kept_crc_;
  }
  void write(std::string_view bytes) override {
    try {
      file_.write(bytes);
    } catch (const DeviceError&) {
      crc_known_ = false;  // part of it may be in the file
      throw;
    }
    crc_ = crc32(bytes, crc_);
  }
  void finish(std::optional<int64_t> length, int64_t mtime) override {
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
  void abandon() override {
    try {
      file_.close();
    } catch (const DeviceError&) {
    }
    // Only a file whose length was announced can be told apart from its padding, and only
    // one that holds something is worth a record. Without a record the file stays as it is,
    // a plain file that no resume will touch.
    try {
      if (!length_known_) return;
      const FileStamp st = files_.stamp(name_);
      if (st.size == 0 || st.size > static_cast<uint64_t>(announced_.length)) return;
      ResumeRecord r = announced_;
      r.size = st.size;
      r.modified_ns = st.mtime_ns;
      r.crc = crc_known_ ? crc_ : crc_of_file(files_, name_, st.size);
      if (files_.exists(record_) && !read_record(files_, record_)) return;  // someone else's file
      files_.write_atomic(record_, record_text(r));
    } catch (const DeviceError&) {
    }
  }

 private:
  DosFiles& files_;
  std::string name_;
  AppendFile file_;
  std::string record_;
  ResumeRecord announced_;
  bool length_known_;
  uint32_t crc_;
  uint32_t kept_crc_;  // of what was there when it was opened
  bool crc_known_ = true;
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
    : DosFileStore(files, std::move(receive_dir), &files) {}

DosFileStore::DosFileStore(DosFiles& files, std::string receive_dir, const DosFiles* state_files)
    : files_(files), state_files_(state_files), receive_dir_(std::move(receive_dir)) {}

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

std::string DosFileStore::record_of(std::string_view candidate) const {
  return in_receive_dir(std::string(RESUME_RECORD_PREFIX) + std::string(candidate) + std::string(RESUME_RECORD_SUFFIX));
}

bool DosFileStore::is_protected(const std::string& full) const {
  for (std::string_view state : {DEFAULTS_FILE, DIALING_DIRECTORY_FILE, KEY_FILE}) {
    if (!state_files_) break;
    try {
      if (files_.same_file(full, *state_files_, state)) return true;
    } catch (const DeviceError&) {
      // The state files' directory is not there: nothing of it to protect.
    }
  }
  return files_.open_in_this_program(full);
}

std::unique_ptr<SinkFile> DosFileStore::resume_partial(const std::string& full, const std::string& candidate,
                                                       const std::string& base, int64_t length, int64_t mtime) {
  const std::string record = record_of(candidate);
  const std::optional<ResumeRecord> r = read_record(files_, record);
  if (!r || r->sent != base || r->length != length || r->mtime != mtime) return nullptr;
  const FileStamp st = files_.stamp(full);
  if (st.size != r->size || st.mtime_ns != r->modified_ns || crc_of_file(files_, full, st.size) != r->crc) {
    files_.remove(record);  // the file was changed since: the record says nothing true
    return nullptr;
  }
  AppendFile f;
  f.open(files_, full);
  if (f.size() != r->size) return nullptr;  // changed this very moment: leave it
  // Taken: from here on the record would say less than the file holds. A new one is made
  // if this download breaks off too.
  files_.remove(record);
  return std::make_unique<DosSink>(files_, full, std::move(f), record, *r, true, r->crc);
}

std::unique_ptr<SinkFile> DosFileStore::open_received(const std::string& sent_name, std::optional<int64_t> length,
                                                      int64_t mtime, bool resume) {
  std::string base = safe_received_name(sent_name);
  if (base.empty()) base = GENERATED_NAME;
  // The engine gives a resumed file back when the sender's file turns out not to start as
  // it does, and asks again without resume.
  const bool kept_differs = !resume && resumed_sent_ && *resumed_sent_ == sent_name;
  if (kept_differs) received_.pop_back();  // given back untouched: not received
  resumed_sent_.reset();
  ResumeRecord announced;
  announced.sent = base;
  announced.length = length.value_or(0);
  announced.mtime = mtime;
  const bool length_known = length && *length >= 0;

  for (int n = 0; n <= MAX_NUMBERED; ++n) {
    const std::string candidate = n == 0 ? base : numbered_name(base, n);
    const std::string full = in_receive_dir(candidate);
    try {
      if (is_protected(full)) continue;
      if (files_.exists(full)) {
        // Only a partial file of this same offer goes on; any other file of the name stays
        // as it is, and the data goes whole under the next free name.
        if (!resume || !length_known) continue;
        if (auto sink = resume_partial(full, candidate, base, *length, mtime)) {
          received_.push_back(full);  // the screen says where it resumes
          resumed_sent_ = sent_name;
          return sink;
        }
        continue;
      }
      AppendFile f;
      f.create_new(files_, full);
      // A record left by a partial file of this name that is gone says nothing any more.
      drop_record(files_, record_of(candidate));
      received_.push_back(full);
      if (kept_differs)
        notes_.push_back("is not the file kept, saved as " + full);
      else if (candidate != sent_name)
        notes_.push_back("saved as " + full);
      return std::make_unique<DosSink>(files_, full, std::move(f), record_of(candidate), announced, length_known, 0);
    } catch (const DeviceError& e) {
      // Made meanwhile, a directory of that name, a link that leads nowhere, or a name the
      // drive will not take: try the next one.
      if (e.code() == ERR_FILE_EXISTS || e.code() == ERR_FILE_NOT_FOUND || e.code() == ERR_BAD_FILE_NAME) continue;
      throw;
    }
  }
  notes_.push_back("no free name for " + base);
  return nullptr;
}

}  // namespace vox::proto
