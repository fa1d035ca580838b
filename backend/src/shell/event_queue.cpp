#include "shell/event_queue.h"

#include <utility>

namespace velmora {

bool EventQueue::push(std::string name, std::string payload_json) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::move(name), std::move(payload_json)});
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
  std::lock_guard lock(mutex_);
  events_.clear();
}

}  // namespace velmora
