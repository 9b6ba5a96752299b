#pragma once
// YMODEM batches: each file goes as a block 0 naming it (name, length, date), then its
// data in CRC blocks (1024 bytes while at least that much remains, 128 for a while after a
// refused 1K block), then EOT; a block 0
// with no name ends the batch. A receive takes any number of files, each cut to the
// length its block 0 gave, so none keeps the fill of its last block.
#include <optional>

#include "transfer/protocols/xmodem_engine.h"

namespace vox::proto {

class YmodemBatch {
 public:
  explicit YmodemBatch(TransferLink& link, XmodemOptions options = {});

  // Files from store.open_received until the sender ends the batch. A file the store
  // refuses (null) is received and dropped, since the protocol cannot skip one.
  TransferResult receive(FileStore& store);
  // Every file of store.next_to_send, then the end of the batch.
  TransferResult send(FileStore& store);

  // Files completed so far.
  int files_done() const { return files_done_; }
  const std::optional<DeviceError>& failure() const { return engine_.failure(); }
  const TransferProgress& progress() const { return engine_.progress(); }

 private:
  XmodemEngine engine_;
  int files_done_ = 0;
};

}  // namespace vox::proto
