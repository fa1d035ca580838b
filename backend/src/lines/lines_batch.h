#pragma once
// One "src:lines" batch as the source output hands it to a host: the lines joined by LF into one
// text, where each line ends, and the marks. The desktop page takes this form as it is (one text,
// split in the page); a host that writes JSON writes it from here (lines_batch_json). Its buffers
// come from a BatchPool and go back to it when the batch is dropped, so a steady source reuses
// the same few buffers instead of touching fresh memory for every batch.
//
// Thread-safety: a batch belongs to one thread at a time; the pool is shared by any threads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// A marker line is one the program writes itself (a rotation, a reconnect), which the page shows
// apart from the source's own lines.
enum class LineMark : std::uint8_t { plain, marker };

// The reusable part of a batch.
struct BatchBuffers {
  std::string text;
  std::vector<std::size_t> ends;  // one past each line's last byte in `text`
  std::string marks;              // '0' or '1' per line; empty while no line is marked
};

class BatchPool;

class LinesBatch {
 public:
  // A batch whose buffers are its own (nothing is given back).
  explicit LinesBatch(std::string id);
  LinesBatch(std::string id, BatchBuffers buffers, std::shared_ptr<BatchPool> pool);
  ~LinesBatch();
  LinesBatch(LinesBatch&&) noexcept;
  LinesBatch& operator=(LinesBatch&&) noexcept;
  LinesBatch(const LinesBatch&) = delete;
  LinesBatch& operator=(const LinesBatch&) = delete;

  // `line` must be valid UTF-8.
  void append(std::string_view line, LineMark mark);

  const std::string& id() const { return id_; }
  std::size_t size() const { return buffers_.ends.size(); }
  bool empty() const { return buffers_.ends.empty(); }
  std::string_view line(std::size_t index) const;
  // The lines joined by LF (no LF after the last).
  const std::string& text() const { return buffers_.text; }
  // The bytes of the lines' texts, the LFs between them not counted.
  std::size_t text_bytes() const { return buffers_.text.size() - (empty() ? 0 : size() - 1); }
  const std::string& marks() const { return buffers_.marks; }
  bool marked() const { return !buffers_.marks.empty(); }
  // Whether the joined text carries the batch exactly: no line holds LF or NUL, and the id holds
  // no NUL (the texts cross to the page as C strings).
  bool joinable() const;

 private:
  void give_back();

  std::string id_;
  BatchBuffers buffers_;
  std::shared_ptr<BatchPool> pool_;
  bool line_breaks_inside_ = false;
};

// Keeps the buffers of a few delivered batches for the next ones. Buffers larger than
// `largest_text` bytes are freed instead, so one burst of long lines is not held for good. The
// pool goes once its source has ended and the page has taken its last batch: the heap's free
// pages go back to the system then.
class BatchPool : public std::enable_shared_from_this<BatchPool> {
 public:
  BatchPool(std::size_t keep, std::size_t largest_text) : keep_(keep), largest_text_(largest_text) {}
  ~BatchPool();
  BatchPool(const BatchPool&) = delete;
  BatchPool& operator=(const BatchPool&) = delete;

  // An empty batch, on buffers given back earlier when there are any.
  LinesBatch batch(std::string id);
  void give_back(BatchBuffers buffers);
  std::size_t kept() const;

 private:
  const std::size_t keep_;
  const std::size_t largest_text_;
  mutable std::mutex mutex_;
  std::vector<BatchBuffers> free_;
};

}  // namespace velmora
