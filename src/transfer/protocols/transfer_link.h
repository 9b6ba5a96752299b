#pragma once
// What a file-transfer protocol engine (YMODEM, ZMODEM, the CRC and 1K forms of XMODEM)
// needs from the rest of the program: a line to talk on with timed reads, a clock, the
// user's cancel key, somewhere to report progress, and files to read and write. Engines
// know nothing else, so each is tested against scripted peers, against each other in
// memory, and against real peers through the same few calls.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vox::proto {

struct TransferProgress {
  std::string file_name;   // as the protocol names it; empty before the first file
  int64_t bytes = 0;       // of this file, done so far
  int64_t total = -1;      // this file's length, -1 when not known
  int64_t blocks = 0;      // blocks or frames done
  int errors = 0;          // retries and bad blocks so far
  std::string note;        // the latest event in a few words ("CRC error", "resuming at 4096")
  bool skipped = false;    // this file goes no further: the far end refused it, or it cannot go
                           // (note says why)
};

class TransferLink {
 public:
  virtual ~TransferLink() = default;
  // Sends every byte (blocks until the line took them).
  virtual void send(std::string_view bytes) = 0;
  // Whatever has arrived, up to max bytes; waits until deadline_ms (monotonic, same clock as
  // now_ms) for the first byte and returns as soon as any is there; empty on timeout.
  virtual std::string receive(int64_t deadline_ms, std::size_t max) = 0;
  // Lets the time pass until deadline_ms without taking anything off the line, where the
  // link can; what arrives meanwhile waits for the next receive. The default returns at
  // once, and the engine reads and keeps what comes instead.
  virtual void idle_until(int64_t /*deadline_ms*/) {}
  // Discards what is waiting now.
  virtual void flush_input() = 0;
  virtual int64_t now_ms() = 0;
  // True once the user has asked to cancel (the engine polls it between reads).
  virtual bool cancel_requested() = 0;
  virtual void progress(const TransferProgress& p) = 0;
};

// A file being sent.
class SourceFile {
 public:
  virtual ~SourceFile() = default;
  virtual const std::string& name() const = 0;  // the name to announce (no directory)
  virtual int64_t size() const = 0;
  virtual int64_t mtime() const = 0;            // seconds since 1970, 0 when unknown
  // Up to n bytes from offset; fewer only at the end.
  virtual std::string read(int64_t offset, std::size_t n) = 0;
};

// A file being received. Engines write in order, from offset() on.
class SinkFile {
 public:
  virtual ~SinkFile() = default;
  virtual const std::string& name() const = 0;  // the name it is stored under
  virtual int64_t offset() const = 0;           // bytes already there (a resumed file)
  // The CRC-32 of those bytes, when the store knows it: a receiver can ask the sender
  // whether its file starts with them before it goes on. Every sink says it, a wrapper by
  // asking what it wraps: a wrapper that forgot would make a resume go on unchecked.
  virtual std::optional<uint32_t> kept_crc32() const = 0;
  virtual void write(std::string_view bytes) = 0;
  // The transfer of this file ended well; length, when known, is its exact size (padding
  // beyond it is cut).
  virtual void finish(std::optional<int64_t> length, int64_t mtime) = 0;
  // The transfer broke off: what was written stays, for a later resume.
  virtual void abandon() = 0;
};

// Where the files of a batch come from and go to.
class FileStore {
 public:
  virtual ~FileStore() = default;
  // The next file to send, or null when the batch is done.
  virtual std::unique_ptr<SourceFile> next_to_send() = 0;
  // A file the sender announced. resume: the sender allows continuing an existing file of
  // that name (the file's present length is then offset()). Returns null to skip the file.
  // The store makes the name safe and chooses a free one rather than overwrite.
  virtual std::unique_ptr<SinkFile> open_received(const std::string& sent_name, std::optional<int64_t> length,
                                                  int64_t mtime, bool resume) = 0;
};

enum class TransferResult { Done, CancelledByUs, CancelledByPeer, TooManyErrors, TimedOut, LineFailed, FileFailed };

}  // namespace vox::proto
