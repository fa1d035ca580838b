/*
 * Reports "streaming" for one source attempt at most once: the timer's handler and announce both
 * exchange the same flag, and only the first to set it sends the status.
 */
#include "sources/streaming_promoter.h"

namespace velmora {

StreamingPromoter::StreamingPromoter(asio::any_io_executor executor, const std::shared_ptr<SourceOutput>& output,
                                     bool quiet, std::chrono::milliseconds delay)
    : shared_(std::make_shared<Shared>()) {
  shared_->announced = quiet;
  if (quiet) return;
  auto timer = std::make_shared<asio::steady_timer>(executor, delay);
  std::weak_ptr<SourceOutput> weak = output;
  timer->async_wait([timer, weak, shared = shared_](std::error_code) {
    std::lock_guard lock(shared->mutex);
    if (shared->aborted) return;
    auto strong = weak.lock();
    if (strong && !shared->announced.exchange(true)) strong->emit_status("streaming", "");
  });
}

// Waits for a handler that already holds the mutex; one that runs later sees the mark and stays
// silent.
StreamingPromoter::~StreamingPromoter() {
  std::lock_guard lock(shared_->mutex);
  shared_->aborted = true;
}

void StreamingPromoter::announce(SourceOutput& output) const {
  if (!shared_->announced.exchange(true)) output.emit_status("streaming", "");
}

}  // namespace velmora
