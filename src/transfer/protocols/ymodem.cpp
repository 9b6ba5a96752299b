#include "transfer/protocols/ymodem.h"

#include <algorithm>
#include <memory>

#include "core/constants.h"
#include "transfer/protocols/ymodem_header.h"
#include "transfer/xmodem_block.h"

namespace vox::proto {

namespace {
constexpr int END_OF_BATCH_SILENCES = 2;
}  // namespace

YmodemBatch::YmodemBatch(TransferLink& link, XmodemOptions options) : engine_(link, options) {}

TransferResult YmodemBatch::receive(FileStore& store) {
  std::unique_ptr<SinkFile> sink;
  files_done_ = 0;
  const TransferResult r = engine_.run([&] {
    for (;;) {
      engine_.set_crc(true);
      TransferProgress& p = engine_.progress_mut();
      p = {};
      const XmodemEngine::Received head = engine_.receive_block(0, 'C', true, false);
      if (head.end_of_file) {
        // An EOT where a block 0 belongs: the sender did not hear our last ACK.
        engine_.send_byte(ACK);
        continue;
      }
      const YmodemHeader h = parse_ymodem_header(head.data);
      if (h.end_of_batch()) {
        engine_.send_byte(ACK);
        return;
      }
      try {
        // Opened before block 0 is acknowledged, so a store that fails cancels the transfer
        // instead of inviting the data.
        sink = store.open_received(h.name, h.length, h.mtime, false);
      } catch (const DeviceError& e) {
        throw XmodemEngine::FileFault{e};
      }
      p.file_name = sink ? sink->name() : h.name;
      p.total = h.length.value_or(-1);
      engine_.send_byte(ACK);
      engine_.report(sink ? "" : "not kept");

      int64_t written = 0;
      int expected = 1;
      bool start = true;
      for (;;) {
        // Only the first data block is asked for with 'C'; after it, the ACK below lets the sender
        // go on.
        const XmodemEngine::Received b = engine_.receive_block(expected, start ? 'C' : 0, start, false);
        if (b.end_of_file) break;
        std::size_t n = b.data.size();
        // With a length of 200, a first block of 128 bytes is kept whole and the next gives 72;
        // blocks past the length give 0 but are still acknowledged.
        if (h.length) n = static_cast<std::size_t>(std::clamp<int64_t>(*h.length - written, 0, static_cast<int64_t>(n)));
        try {
          if (sink && n) sink->write(std::string_view(b.data).substr(0, n));
        } catch (const DeviceError& e) {
          throw XmodemEngine::FileFault{e};
        }
        written += static_cast<int64_t>(n);
        engine_.send_byte(ACK);
        expected = (expected + 1) & 0xFF;
        start = false;
        p.bytes = written;
        ++p.blocks;
        engine_.report();
      }
      try {
        if (sink) sink->finish(h.length, h.mtime);
      } catch (const DeviceError& e) {
        throw XmodemEngine::FileFault{e};
      }
      // Let go once finished, or a later failure in the batch would abandon a complete file.
      sink.reset();
      engine_.send_byte(ACK);
      ++files_done_;
    }
  });
  if (sink) {
    try {
      sink->abandon();
    } catch (const DeviceError&) {
    }
  }
  return r;
}

TransferResult YmodemBatch::send(FileStore& store) {
  files_done_ = 0;
  return engine_.run([&] {
    engine_.wait_request();
    for (;;) {
      std::unique_ptr<SourceFile> file;
      try {
        file = store.next_to_send();
      } catch (const DeviceError& e) {
        throw XmodemEngine::FileFault{e};
      }
      if (!file) break;
      TransferProgress& p = engine_.progress_mut();
      p = {};
      p.file_name = file->name();
      p.total = file->size();
      engine_.report();
      const std::string header = build_ymodem_header({file->name(), file->size(), file->mtime(), std::nullopt});
      engine_.send_block(engine_.make_block(0, header, header.size() > XMODEM_DATA_SIZE), true);
      engine_.wait_request();
      engine_.send_data(*file, true);
      ++files_done_;
      engine_.wait_request();
    }
    // Every file is through by now, and a receiver may leave as soon as it has answered
    // the end of the batch: lrzsz's rb flushes its line as it goes, which on a pty can
    // throw that answer away. Silence through two sendings of the end is taken as done.
    engine_.send_block(engine_.make_block(0, ymodem_end_of_batch(), false), true, END_OF_BATCH_SILENCES);
  });
}

}  // namespace vox::proto
