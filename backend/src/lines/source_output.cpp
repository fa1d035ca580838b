/*
 * Collects lines in a pending list and moves them to the sink in batches. Producers append under
 * the pending lock; a flush or a status takes lines and a ticket in one step, waits its turn and
 * sends. Two pairs of atomic counters drive the throttling: producers wait on the pending ones,
 * the flusher on the undelivered ones. Closing takes a ticket too, so it finishes after the sends
 * ahead of it.
 */
#include "lines/source_output.h"

#include <algorithm>
#include <thread>

#include "lines/batch_json.h"

namespace velmora {

SourceOutput::SourceOutput(std::shared_ptr<EventSink> sink, std::string id, OutputLimits limits)
    : sink_(std::move(sink)),
      id_(std::move(id)),
      limits_(limits),
      buffers_(std::make_shared<BatchPool>(limits.undelivered_batches + 1, 2 * limits.batch_bytes)) {}

void SourceOutput::push_lines(std::vector<std::string> lines, LineMark mark) {
  if (lines.empty()) return;
  std::lock_guard lock(pending_mutex_);
  // Read under the lock that close() holds while setting it, so no line can enter the list after
  // close() has emptied it.
  if (closed_.load(std::memory_order_relaxed)) return;
  std::uint64_t bytes = 0;
  for (const auto& text : lines) bytes += text.size();
  pending_count_.fetch_add(lines.size(), std::memory_order_relaxed);
  pending_bytes_.fetch_add(bytes, std::memory_order_relaxed);
  // Grown geometrically: an exact reserve per push moved the whole pending list on every chunk,
  // quadratic in the chunks per flush (about 200 pipe reads of 64 KiB per 100,000 lines).
  if (pending_.capacity() < pending_.size() + lines.size()) {
    pending_.reserve(std::max(pending_.capacity() * 2, pending_.size() + lines.size()));
  }
  for (auto& text : lines) pending_.push_back(PendingLine{std::move(text), mark});
}

void SourceOutput::push_line(std::string line, LineMark mark) {
  std::lock_guard lock(pending_mutex_);
  if (closed_.load(std::memory_order_relaxed)) return;
  pending_count_.fetch_add(1, std::memory_order_relaxed);
  pending_bytes_.fetch_add(line.size(), std::memory_order_relaxed);
  pending_.push_back(PendingLine{std::move(line), mark});
}

bool SourceOutput::held() const {
  // The comparison is strict: with a limit of 4, a flush still goes ahead while four batches are
  // out.
  return undelivered_->batches.load() > limits_.undelivered_batches ||
         undelivered_->bytes.load() > limits_.undelivered_bytes;
}

EventSink::Delivered SourceOutput::count_undelivered(std::uint64_t bytes) {
  undelivered_->batches.fetch_add(1);
  undelivered_->bytes.fetch_add(bytes);
  // The callback shares ownership of the counters, not of the output, so a delivery reported after
  // the output is gone still has something to count down.
  return [undelivered = undelivered_, bytes] {
    undelivered->batches.fetch_sub(1);
    undelivered->bytes.fetch_sub(bytes);
  };
}

void SourceOutput::send_lines(std::vector<PendingLine>& taken) {
  for (std::size_t next = 0; next < taken.size() && !closed_.load();) {
    LinesBatch batch = buffers_->batch(id_);
    std::size_t bytes = 0;
    // With a limit of 1 MiB, lines of 600, 300 and 200 KiB make two batches, as the third would
    // bring the sum to 1100 KiB.
    while (next < taken.size() && batch.size() < limits_.batch_lines &&
           (batch.empty() || bytes + taken[next].text.size() <= limits_.batch_bytes)) {
      bytes += taken[next].text.size();
      batch.append(taken[next].text, taken[next].mark);
      // The text is in the batch now; freeing it first keeps one copy, not two.
      std::string().swap(taken[next++].text);
    }
    // Counted before the hand-over, because the sink may report delivery from another thread at
    // once and the unsigned counters would wrap below zero.
    auto delivered = count_undelivered(batch.text().size());
    sink_->emit_lines(std::move(batch), std::move(delivered));
  }
}

std::vector<PendingLine> SourceOutput::take_pending(std::optional<std::uint64_t> budget) {
  std::vector<PendingLine> taken;
  std::lock_guard lock(pending_mutex_);
  std::size_t count = pending_.size();
  std::uint64_t bytes = 0;
  if (budget) {
    count = 0;
    // The first line is taken whatever its size, so even a budget of 0 makes progress. With a
    // budget of 10, lines of 6 and 5 bytes yield just the first.
    while (count < pending_.size() && (count == 0 || bytes + pending_[count].text.size() <= *budget)) {
      bytes += pending_[count++].text.size();
    }
  } else {
    for (const auto& line : pending_) bytes += line.text.size();
  }
  if (count == pending_.size()) {
    taken.swap(pending_);
  } else {
    auto end = pending_.begin() + static_cast<std::ptrdiff_t>(count);
    taken.assign(std::make_move_iterator(pending_.begin()), std::make_move_iterator(end));
    pending_.erase(pending_.begin(), end);
  }
  pending_count_.fetch_sub(count);
  pending_bytes_.fetch_sub(bytes);
  return taken;
}

std::vector<PendingLine> SourceOutput::take_for_flush(Take take) {
  const bool respect_hold = take == Take::what_fits;
  // A closed output still takes its list, so producers waiting for room are released.
  bool closed = closed_.load();
  if (respect_hold && !closed && held()) return {};
  std::optional<std::uint64_t> budget;
  // Another caller may add undelivered bytes after the held() check; the min keeps the unsigned
  // subtraction from wrapping and gives 0 instead.
  if (respect_hold && !closed) budget = limits_.undelivered_bytes - std::min(limits_.undelivered_bytes, undelivered_->bytes.load());
  return take_pending(budget);
}

void SourceOutput::send_in_turn(Take take, std::optional<std::string> status) {
  std::vector<PendingLine> taken;
  auto ticket = turns_.take_ticket([&] {
    taken = take_for_flush(take);
    return !closed_.load() && (!taken.empty() || status);
  });
  // With nothing to send there is no turn to wait for; lines taken from a closed output are
  // dropped here.
  if (!ticket) return;
  EmitTurns::Turn turn(turns_, *ticket);
  // Checked again in the turn: a close while this caller waited drops what it took.
  if (closed_.load()) return;
  send_lines(taken);
  // A close() may have begun while the lines were being sent, and then the status is dropped too.
  if (!status || closed_.load()) return;
  auto delivered = count_undelivered(status->size());
  sink_->emit_json_event("src:status", std::move(*status), std::move(delivered));
}

void SourceOutput::flush_when_room() { send_in_turn(Take::what_fits, std::nullopt); }

void SourceOutput::emit_status(std::string_view state, std::string_view message) {
  if (closed_.load()) return;
  send_in_turn(Take::all, source_status_json(id_, state, message));
}

// Must not be called from inside the sink's call on the same thread: it would wait for a turn that
// cannot pass until it returns. `dropped` lives outside the lambda, so the lines are freed with no
// lock held.
void SourceOutput::close() {
  std::vector<PendingLine> dropped;
  auto ticket = turns_.take_ticket([&] {
    std::lock_guard lock(pending_mutex_);
    closed_.store(true);
    dropped.swap(pending_);
    pending_count_.exchange(0);
    pending_bytes_.exchange(0);
    return true;
  });
  // The turn after every caller that took its lines before: the one in the sink now, if any,
  // has returned once this turn comes.
  EmitTurns::Turn turn(turns_, *ticket);
}

Task<void> run_flusher(std::weak_ptr<SourceOutput> output, std::chrono::steady_clock::duration period) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    timer.expires_after(period);
    co_await timer.async_wait(asio::use_awaitable);
    // Locked only after the sleep and released at the end of each round, so the flusher does not
    // keep an idle output alive.
    auto strong = output.lock();
    if (!strong) co_return;
    strong->flush_when_room();
  }
}

// A close() also ends this wait, since it sets the pending counters to zero and later pushes add
// nothing.
void wait_for_room(const SourceOutput& output, const std::atomic<bool>& stop_flag,
                   std::chrono::milliseconds step) {
  while (output.over_pending_limit() && !stop_flag.load()) std::this_thread::sleep_for(step);
}

// The output is held by reference across each suspension, so the caller must keep it alive until
// the wait is done.
Task<void> wait_for_room_async(const SourceOutput& output, std::chrono::milliseconds step) {
  while (output.over_pending_limit() && !output.closed()) co_await sleep_for(step);
}

}  // namespace velmora
