#pragma once
// Reading a gzip file that may hold several members one after another, each checked against its
// CRC-32 and length.
//
// Thread-safety: one reader per thread.

#include <cstddef>
#include <memory>
#include <vector>

#include "base/error.h"

namespace velmora {

class GzipStream {
 public:
  // Reads the compressed bytes from `fd` (not owned) through a 32 KiB buffer.
  explicit GzipStream(int fd);
  ~GzipStream();
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  // Up to `capacity` decompressed bytes; 0 at the clean end of the last member. Errors carry
  // the decompressor's message ("incorrect data check", "unexpected end of file" …).
  Result<std::size_t> read(char* out, std::size_t capacity);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velmora
