/*
 * Keeps one sender per question id and removes it from the map before answering, so a second reply
 * finds nothing.
 */
#include "lib/prompts.h"

namespace velmora {

void PendingPrompts::insert(const std::string& id, Sender sender) {
  std::lock_guard lock(mutex_);
  waiting_[id] = std::move(sender);
}

void PendingPrompts::reply(const std::string& id, Json value) {
  std::lock_guard lock(mutex_);
  auto found = waiting_.find(id);
  if (found == waiting_.end()) return;
  Sender sender = std::move(found->second);
  waiting_.erase(found);
  sender.send(std::move(value));
}

void PendingPrompts::drop_all() {
  std::map<std::string, Sender> dropped;
  {
    // Only the swap needs the lock; a question inserted after it stays pending.
    std::lock_guard lock(mutex_);
    dropped.swap(waiting_);
  }
  for (auto& [id, sender] : dropped) sender.send(Json(nullptr));
}

std::size_t PendingPrompts::size() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

}  // namespace velmora
