/*
 * Collects events from all threads under one lock and hands them over in a single batch. Only the
 * first push after a take_all() reports that a wake-up is needed; later ones ride along with it.
 */
#include "shell/event_queue.h"

#include <utility>

#include "lines/batch_json.h"

namespace velmora {

QueuedEvent lines_event(LinesBatch batch, std::function<void()> delivered) {
  if (batch.joinable()) return QueuedEvent{"src:lines", {}, std::move(batch), std::move(delivered)};
  return QueuedEvent{"src:lines", lines_batch_json(batch), std::nullopt, std::move(delivered)};
}

bool EventQueue::push(std::string name, std::string payload_json, std::function<void()> delivered) {
  return push(QueuedEvent{std::move(name), std::move(payload_json), std::nullopt, std::move(delivered)});
}

bool EventQueue::push(QueuedEvent event) {
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
  if (wake_pending_) return false;
  wake_pending_ = true;
  return true;
}

std::vector<QueuedEvent> EventQueue::take_all() {
  std::lock_guard lock(mutex_);
  wake_pending_ = false;
  return std::exchange(events_, {});
}

void EventQueue::clear() {
  std::vector<QueuedEvent> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(events_);
  }
  // The callbacks run after the lock is released, so one that pushes again cannot deadlock.
  // `wake_pending_` stays as it was, because a wake-up already asked for is still to come.
  for (auto& event : dropped) {
    if (event.delivered) event.delivered();
  }
}

}  // namespace velmora
