// Fuzz target: the XMODEM sender (CRC, 1K, and checksum when the receiver asks with NAK)
// and the YMODEM batch sender, with the input playing the receiver: answers, noise, cancels
// and silences, said one step at a time with pauses on a virtual clock. Every write of the
// sender is taken apart here. Whatever the receiver does:
//  - the send ends within a bounded time after the last byte it was given, without asking
//    for input again and again without time passing, in a bounded number of calls, and
//    without writing on and on without listening;
//  - it writes only whole blocks (number, complement and CRC or checksum right), EOTs, and
//    its cancel;
//  - every block carries the file's bytes at the block's offset, and after the file's end
//    only fill; a 1K block carries no fill; a block sent again is the same block; it reads
//    the file only inside it;
//  - it goes on to the next block, the EOT, or the next file only on an ACK that came after
//    it last sent the block before (not one already waiting then); it counts a file as sent
//    only after its EOT was acknowledged so, and a YMODEM block 0 names the file and its
//    length;
//  - the heap it holds stays within a fixed bound, however long the input.
//
// The input: a byte of options (bit 0: a YMODEM batch, else XMODEM; 1: 1K blocks for
// XMODEM; bits 2-3: the batch's number of files, 0-3), a byte choosing the files' lengths,
// then steps. Each step starts with a byte whose low two bits are its kind and whose high
// six the pause before it, in 250 ms (63: said at once with the step before):
//   0  raw bytes: a length byte, then that many bytes
//   1  an answer: a byte whose low three bits choose ACK, NAK, 'C', CAN, EOT, 'G', NUL or 0xFF
//   2  a cancel: bit 0 set, the user presses the cancel key; else two CANs
//   3  the step before again, a byte's worth of times (1-16), each after its pause
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/send_support.h"
#include "transfer/protocols/crc.h"
#include "transfer/protocols/xmodem_engine.h"
#include "transfer/protocols/ymodem.h"

namespace {

using namespace vox;
using namespace vox::proto;
using fuzz::ReceiverLink;

constexpr char SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18, FILL = 0x1a;
constexpr int64_t STEP_MS = 250;
constexpr int JOINED = 63;  // the pause that says a step goes with the one before
// Silence after the last byte that a sender may wait out: eleven EOTs ten seconds apart,
// or ten sendings of a block, then its cancel lingers a moment.
constexpr int64_t AFTER_LAST_MS = 130000;
constexpr std::size_t BURST_LIMIT = 4096;  // a block and a cancel, at most, between reads
// The heap the sender may hold: a line's worth of input (a read takes up to 64 KiB, and the
// one in hand is let go only once the next has come), its file read ahead (16 KiB at most),
// its blocks.
constexpr std::size_t HEAP_LIMIT = 160 * 1024;
constexpr std::array<std::size_t, 8> LENGTHS = {0, 1, 127, 128, 129, 1024, 1500, 5000};
const std::string CANCEL_WRITE = std::string(8, CAN) + std::string(8, '\b');

enum Kind { RAW, ANSWER, CANCEL, REPEAT };

class Observer {
 public:
  Observer(const std::vector<fuzz::SendFile>& files, const fuzz::SendStore& store, bool batch)
      : files_(files), store_(store), batch_(batch) {}

  void heard(std::string_view bytes) {
    if (bytes.find(ACK) != std::string_view::npos) acked_ = true;
  }

  void sent(std::string_view w) {
    if (w == CANCEL_WRITE) {
      cancelled_ = true;
      return;
    }
    if (cancelled_) fuzz::fail("nothing but the cancel after it");
    if (w == std::string_view(&EOT, 1)) {
      eot(w);
      return;
    }
    block(w);
  }

  // Files whose EOT was acknowledged.
  int files_acked() const { return files_acked_ + (eot_sent_ && acked_); }
  bool batch_ended() const { return batch_ended_; }

 private:
  int64_t size() const { return static_cast<int64_t>(file().data.size()); }
  const fuzz::SendFile& file() const { return files_[static_cast<std::size_t>(cur_)]; }

  // The same write again, or a new one after the last was acknowledged.
  bool again(std::string_view w) {
    const bool same = w == last_;
    // Each step on takes an ACK that came after the write it answers, not one already
    // waiting when that went out.
    if (!same && !last_.empty() && !acked_) fuzz::fail("moved on without an ACK to the write before");
    if (!same && eot_sent_) ++files_acked_;
    last_ = w;
    acked_ = false;
    return same;
  }

  void eot(std::string_view w) {
    if (!batch_ && cur_ < 0) cur_ = store_.current();  // XMODEM's one file, when empty
    if (cur_ < 0 || batch_ended_ || (batch_ && !named_)) fuzz::fail("an EOT out of place");
    if (data_end_ < size()) fuzz::fail("the end before all the data");
    const bool same = again(w);
    if (!same) eot_sent_ = true;
  }

  void block(std::string_view w) {
    const bool crc = w.size() == 133 || w.size() == 1029;
    const std::size_t len = w.size() == 133 || w.size() == 132 ? 128 : 1024;
    if (w.size() != len + (crc ? 5 : 4) || w[0] != (len == 128 ? SOH : STX)) fuzz::fail("a block of a wrong size");
    const auto number = static_cast<uint8_t>(w[1]);
    if (static_cast<uint8_t>(w[2]) != static_cast<uint8_t>(~number)) fuzz::fail("a wrong block number complement");
    const std::string_view data = w.substr(3, len);
    if (crc) {
      if (crc16(data) != (static_cast<uint8_t>(w[len + 3]) << 8 | static_cast<uint8_t>(w[len + 4]))) fuzz::fail("a wrong block CRC");
    } else {
      uint8_t sum = 0;
      for (char c : data) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
      if (sum != static_cast<uint8_t>(w[len + 3])) fuzz::fail("a wrong block checksum");
    }
    if (again(w)) return;
    if (eot_sent_) {
      // The next file, or the end of the batch.
      eot_sent_ = false;
      cur_ = -1;
    }
    if (batch_ && (cur_ < 0 || !named_)) {
      header(number, data);
      return;
    }
    if (cur_ < 0) cur_ = store_.current();  // XMODEM's one file
    if (cur_ < 0 || number != static_cast<uint8_t>(number_ + 1)) fuzz::fail("out of order");
    number_ = number;
    const int64_t at = data_end_;
    if (at >= size()) fuzz::fail("a block beyond the end");
    if (len == 1024 && size() - at < 1024) fuzz::fail("a 1K block with fill");
    const std::string& f = file().data;
    const std::size_t n = std::min<std::size_t>(len, f.size() - static_cast<std::size_t>(at));
    if (f.compare(static_cast<std::size_t>(at), n, data.substr(0, n)) != 0) fuzz::fail("not the file's");
    if (data.substr(n).find_first_not_of(FILL) != std::string_view::npos) fuzz::fail("something other than fill after the end");
    data_end_ = at + static_cast<int64_t>(n);
  }

  // A YMODEM block 0: the next file's name and length, or the end of the batch.
  void header(uint8_t number, std::string_view data) {
    if (number != 0 || batch_ended_) fuzz::fail("a block 0 out of place");
    if (data[0] == '\0') {
      if (!store_.exhausted() || data.find_first_not_of('\0') != std::string_view::npos) fuzz::fail("an end of batch with files left or not empty");
      batch_ended_ = true;
      return;
    }
    cur_ = store_.current();
    if (cur_ < 0) fuzz::fail("a block 0 with no file");
    const std::size_t nul = data.find('\0');
    std::string_view rest = data.substr(nul + 1);
    const std::string length = std::to_string(size());
    if (data.substr(0, nul) != file().name || rest.substr(0, length.size()) != length ||
        (rest.size() > length.size() && rest[length.size()] != ' ' && rest[length.size()] != '\0'))
      fuzz::fail("a block 0 with a wrong name or length");
    named_ = true;
    number_ = 0;
    data_end_ = 0;
  }

  const std::vector<fuzz::SendFile>& files_;
  const fuzz::SendStore& store_;
  bool batch_;
  std::string last_;  // the last block or EOT written
  bool acked_ = false;  // an ACK came after last_ was last written
  bool cancelled_ = false, eot_sent_ = false, named_ = false, batch_ended_ = false;
  int cur_ = -1;
  uint8_t number_ = 0;
  int64_t data_end_ = 0;
  int files_acked_ = 0;
};

std::deque<ReceiverLink::Step> script(fuzz::Bytes& in) {
  std::deque<ReceiverLink::Step> out;
  static constexpr char ANSWERS[8] = {ACK, NAK, 'C', CAN, EOT, 'G', '\0', '\xff'};
  while (in.more()) {
    const uint8_t head = in.next();
    ReceiverLink::Step s;
    s.kind = head & 3;
    s.joined = (head >> 2) == JOINED;
    s.pause_ms = s.joined ? 0 : (head >> 2) * STEP_MS;
    switch (s.kind) {
      case RAW:
        s.bytes = in.take(in.next());
        break;
      case ANSWER:
        s.bytes = std::string(1, ANSWERS[in.next() & 7]);
        break;
      case CANCEL: {
        const uint8_t c = in.next();
        s.user_cancel = c & 1;
        s.bytes = std::string(2, CAN);
        break;
      }
      default: {
        const int n = 1 + in.next() % 16;
        if (out.empty()) continue;
        for (int i = 0; i < n; ++i) out.push_back(out.back());
        continue;
      }
    }
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes in(fuzz::text_of(data, size));
  const uint8_t o = in.next(), l = in.next();
  const bool batch = o & 1;
  const int count = batch ? (o >> 2) & 3 : 1;
  const std::size_t lengths[3] = {LENGTHS[l & 7], LENGTHS[(l >> 3) & 7], LENGTHS[(l >> 5) & 7]};
  static const char* const NAMES[3] = {"first.bin", "second.txt", "THIRD"};
  std::vector<fuzz::SendFile> files;
  for (int i = 0; i < count; ++i) files.push_back({NAMES[i], fuzz::file_bytes(lengths[i], static_cast<uint32_t>(i + 1))});

  fuzz::SendStore store(files);
  Observer seen(files, store, batch);
  ReceiverLink link(script(in), AFTER_LAST_MS, BURST_LIMIT);
  link.on_sent = [&](std::string_view b) { seen.sent(b); };
  link.on_heard = [&](std::string_view b) { seen.heard(b); };

  XmodemOptions opt;
  opt.one_k = o & 2;
  TransferResult r;
  int done = 0;
  fuzz::AllocMeter::start();
  if (batch) {
    YmodemBatch b(link, opt);
    r = b.send(store);
    done = b.files_done();
  } else {
    XmodemEngine e(link, opt);
    std::unique_ptr<SourceFile> f = store.next_to_send();
    r = e.send(*f);
    done = r == TransferResult::Done;
  }
  const std::size_t heap = fuzz::AllocMeter::stop();
  fuzz::trace("result %d, %d sent, %lld ms, %zu bytes written, heap %zu\n", static_cast<int>(r), done,
              static_cast<long long>(link.now() - ReceiverLink::START), link.sent_bytes(), heap);
  if (heap > HEAP_LIMIT) fuzz::fail("the heap grew beyond its bound");
  if (link.quiet_for() > AFTER_LAST_MS) fuzz::fail("did not end after the last byte");
  if (done > seen.files_acked()) fuzz::fail("a file counted that nobody took");
  if (batch && r == TransferResult::Done && (!seen.batch_ended() || done != count)) fuzz::fail("a batch done without all its files or its end");
  return 0;
}
