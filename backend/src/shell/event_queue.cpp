#include "shell/event_queue.h"

#include <algorithm>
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
  if (wake_pending_ || in_flight_ >= max_in_flight_) return false;
  wake_pending_ = true;
  return true;
}

std::vector<QueuedEvent> EventQueue::take_ready() {
  std::lock_guard lock(mutex_);
  wake_pending_ = false;
  const std::size_t room = max_in_flight_ - std::min(max_in_flight_, in_flight_);
  const std::size_t count = std::min(room, events_.size());
  std::vector<QueuedEvent> ready;
  ready.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    ready.push_back(std::move(events_.front()));
    events_.pop_front();
  }
  in_flight_ += count;
  return ready;
}

void EventQueue::finished(std::uint64_t page) {
  std::lock_guard lock(mutex_);
  if (page == page_ && in_flight_ > 0) --in_flight_;
}

std::uint64_t EventQueue::page() const {
  std::lock_guard lock(mutex_);
  return page_;
}

std::size_t EventQueue::in_flight() const {
  std::lock_guard lock(mutex_);
  return in_flight_;
}

std::size_t EventQueue::unfinished() const {
  std::lock_guard lock(mutex_);
  return in_flight_ + events_.size();
}

void EventQueue::clear() {
  std::deque<QueuedEvent> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(events_);
    in_flight_ = 0;
    ++page_;
  }
  for (auto& event : dropped) {
    if (event.delivered) event.delivered();
  }
}

}  // namespace velmora
