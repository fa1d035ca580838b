#include "lines/source_output.h"

#include <algorithm>
#include <span>
#include <thread>

namespace velmora {

SourceOutput::SourceOutput(std::shared_ptr<EventSink> sink, std::string id, OutputLimits limits)
    : sink_(std::move(sink)), id_(std::move(id)), limits_(limits) {}

void SourceOutput::push_lines(std::vector<std::string> lines, std::uint8_t mark) {
  if (lines.empty()) return;
  std::lock_guard lock(pending_mutex_);
  if (closed_.load(std::memory_order_relaxed)) return;
  pending_count_.fetch_add(lines.size(), std::memory_order_relaxed);
  // Grown geometrically: an exact reserve per push moved the whole pending list on every chunk,
  // quadratic in the chunks per flush (about 200 pipe reads of 64 KiB per 100,000 lines).
  if (pending_.capacity() < pending_.size() + lines.size()) {
    pending_.reserve(std::max(pending_.capacity() * 2, pending_.size() + lines.size()));
  }
  for (auto& text : lines) pending_.push_back(PendingLine{std::move(text), mark});
}

void SourceOutput::push_line(std::string line, std::uint8_t mark) {
  std::lock_guard lock(pending_mutex_);
  if (closed_.load(std::memory_order_relaxed)) return;
  pending_count_.fetch_add(1, std::memory_order_relaxed);
  pending_.push_back(PendingLine{std::move(line), mark});
}

bool SourceOutput::held() const {
  return undelivered_->batches.load() > limits_.undelivered_batches ||
         undelivered_->bytes.load() > limits_.undelivered_bytes;
}

void SourceOutput::send(std::string_view name, std::string payload) {
  std::uint64_t size = payload.size();
  undelivered_->batches.fetch_add(1);
  undelivered_->bytes.fetch_add(size);
  sink_->emit_json_event(name, std::move(payload), [undelivered = undelivered_, size] {
    undelivered->batches.fetch_sub(1);
    undelivered->bytes.fetch_sub(size);
  });
}

void SourceOutput::flush_locked(bool respect_hold) {
  // A closed output still takes its list, so producers waiting for room are released.
  if (respect_hold && !closed_.load() && held()) return;
  std::vector<PendingLine> taken;
  {
    std::lock_guard lock(pending_mutex_);
    taken.swap(pending_);
  }
  pending_count_.exchange(0);
  if (closed_.load() || taken.empty()) return;
  std::span<const PendingLine> all(taken);
  for (std::size_t start = 0; start < all.size(); start += limits_.batch_lines) {
    auto slice = all.subspan(start, std::min(limits_.batch_lines, all.size() - start));
    send("src:lines", lines_batch_json(id_, slice));
  }
}

void SourceOutput::flush_lines() {
  std::lock_guard emit(emit_mutex_);
  flush_locked(false);
}

void SourceOutput::flush_when_room() {
  std::lock_guard emit(emit_mutex_);
  flush_locked(true);
}

void SourceOutput::emit_status(std::string_view state, std::string_view message) {
  std::lock_guard emit(emit_mutex_);
  flush_locked(false);
  if (closed_.load()) return;
  send("src:status", source_status_json(id_, state, message));
}

void SourceOutput::close() {
  std::lock_guard emit(emit_mutex_);
  std::vector<PendingLine> dropped;
  {
    std::lock_guard lock(pending_mutex_);
    closed_.store(true);
    dropped.swap(pending_);
  }
  pending_count_.exchange(0);
}

Task<void> run_flusher(std::weak_ptr<SourceOutput> output, std::chrono::steady_clock::duration period) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    timer.expires_after(period);
    co_await timer.async_wait(asio::use_awaitable);
    auto strong = output.lock();
    if (!strong) co_return;
    strong->flush_when_room();
  }
}

void wait_for_room(const SourceOutput& output, const std::atomic<bool>& stop_flag,
                   std::chrono::milliseconds step) {
  while (output.over_pending_limit() && !stop_flag.load()) std::this_thread::sleep_for(step);
}

Task<void> wait_for_room_async(const SourceOutput& output, std::chrono::milliseconds step) {
  while (output.over_pending_limit() && !output.closed()) co_await sleep_for(step);
}

}  // namespace velmora
