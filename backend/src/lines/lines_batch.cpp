/*
 * Builds a batch as one joined text with line ends and optional marks, and recycles those buffers.
 * A pooled batch returns them when it is destroyed or assigned over; the pool empties them and
 * keeps a limited number.
 */
#include "lines/lines_batch.h"

#include <cstring>
#include <utility>

#include "platform/heap.h"

namespace velmora {

LinesBatch::LinesBatch(std::string id) : id_(std::move(id)) {}

LinesBatch::LinesBatch(std::string id, BatchBuffers buffers, std::shared_ptr<BatchPool> pool)
    : id_(std::move(id)), buffers_(std::move(buffers)), pool_(std::move(pool)) {}

LinesBatch::~LinesBatch() { give_back(); }

// Moving `pool_` leaves the source's pointer null, so its destructor returns nothing and the
// buffers go back once.
LinesBatch::LinesBatch(LinesBatch&& other) noexcept
    : id_(std::move(other.id_)),
      buffers_(std::move(other.buffers_)),
      pool_(std::move(other.pool_)),
      line_breaks_inside_(other.line_breaks_inside_) {}

LinesBatch& LinesBatch::operator=(LinesBatch&& other) noexcept {
  if (this != &other) {
    give_back();
    id_ = std::move(other.id_);
    buffers_ = std::move(other.buffers_);
    pool_ = std::move(other.pool_);
    line_breaks_inside_ = other.line_breaks_inside_;
  }
  return *this;
}

void LinesBatch::give_back() {
  if (auto pool = std::exchange(pool_, nullptr)) pool->give_back(std::move(buffers_));
}

void LinesBatch::append(std::string_view line, LineMark mark) {
  const bool marker = mark == LineMark::marker;
  auto& b = buffers_;
  // Tests `ends`, not `text`, because the first line may be empty: "" and "a" give the text "\na"
  // with ends 0 and 2.
  if (!b.ends.empty()) b.text.push_back('\n');
  b.text.append(line);
  b.ends.push_back(b.text.size());
  if (!line.empty() && (std::memchr(line.data(), '\n', line.size()) || std::memchr(line.data(), '\0', line.size()))) {
    line_breaks_inside_ = true;
  }
  // The first marker fills in the lines before it: as the third line it makes the marks "001".
  if (marker && b.marks.empty()) b.marks.assign(b.ends.size() - 1, '0');
  if (marker || !b.marks.empty()) b.marks.push_back(marker ? '1' : '0');
}

std::string_view LinesBatch::line(std::size_t index) const {
  std::size_t start = index == 0 ? 0 : buffers_.ends[index - 1] + 1;
  return std::string_view(buffers_.text).substr(start, buffers_.ends[index] - start);
}

bool LinesBatch::joinable() const {
  return !empty() && !line_breaks_inside_ && id_.find('\0') == std::string::npos;
}

BatchPool::~BatchPool() {
  // The kept buffers are freed first so that their memory is free when the heap is released.
  free_.clear();
  release_free_heap();
}

LinesBatch BatchPool::batch(std::string id) {
  BatchBuffers buffers;
  {
    std::lock_guard lock(mutex_);
    if (!free_.empty()) {
      buffers = std::move(free_.back());
      free_.pop_back();
    }
  }
  return LinesBatch(std::move(id), std::move(buffers), shared_from_this());
}

void BatchPool::give_back(BatchBuffers buffers) {
  // Capacity counts here, not length, since clearing a string does not shrink it.
  if (buffers.text.capacity() > largest_text_) return;
  buffers.text.clear();
  buffers.ends.clear();
  buffers.marks.clear();
  std::lock_guard lock(mutex_);
  if (free_.size() < keep_) free_.push_back(std::move(buffers));
}

std::size_t BatchPool::kept() const {
  std::lock_guard lock(mutex_);
  return free_.size();
}

}  // namespace velmora
