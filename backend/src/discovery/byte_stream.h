#pragma once
// An asynchronous, ordered byte stream to a peer: what the SFTP client speaks over. The SSH
// layer's channel is adapted to it in production; tests use pipes to a real SFTP server and a
// scripted peer.
//
// Sequence: one user at a time; reads and writes are not issued concurrently. Every operation
// honours Asio's per-operation cancellation, so a caller can bound it with a timer.

#include <cstddef>
#include <string>

#include "base/error.h"
#include "base/runtime.h"

namespace velmora {

class ByteStream {
 public:
  virtual ~ByteStream() = default;

  // Up to `max` bytes (at least one), or the empty text once the peer ended the stream.
  virtual Task<Result<std::string>> read_some(std::size_t max) = 0;
  // All of `bytes`, in order.
  virtual Task<Status> write(std::string bytes) = 0;
  // Ends the stream in both directions. Idempotent; never fails.
  virtual Task<void> close() = 0;
};

}  // namespace velmora
