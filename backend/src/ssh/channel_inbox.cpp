/*
 * Passes messages from one thread to a waiting coroutine and counts only data bytes towards the
 * cap. Both push and end wake the reader, which hands out what is queued before it reports the
 * end.
 */
#include "ssh/channel_inbox.h"

namespace velmora {

ChannelInbox::ChannelInbox(std::size_t cap) : cap_(cap) {}

void ChannelInbox::push(ChannelMessage message) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    if (auto* data = std::get_if<ChannelData>(&message)) bytes_ += data->bytes.size();
    queue_.push_back(std::move(message));
  }
  wake_.notify();
}

void ChannelInbox::end(End how) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    ended_ = true;
    lost_ = how == End::lost;
  }
  wake_.notify();
}

std::size_t ChannelInbox::queued_bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

bool ChannelInbox::accept_or_hold() {
  std::lock_guard lock(mutex_);
  // Checked before the new data is added, so one chunk may carry the count past the cap.
  if (bytes_ < cap_) return true;
  held_ = true;
  return false;
}

void ChannelInbox::set_resume_hook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  resume_ = std::move(hook);
}

bool ChannelInbox::lost() const {
  std::lock_guard lock(mutex_);
  return lost_;
}

std::optional<ChannelMessage> ChannelInbox::pop() {
  std::function<void()> resume;
  std::optional<ChannelMessage> message;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    message = std::move(queue_.front());
    queue_.pop_front();
    if (auto* data = std::get_if<ChannelData>(&*message)) bytes_ -= data->bytes.size();
    // With a cap of 100, holding starts at 100 and the hook runs at 49, not 50; the gap avoids a
    // resume for each message.
    if (held_ && bytes_ < cap_ / 2) {
      held_ = false;
      resume = resume_;
    }
  }
  // Called after unlocking, as the hook may use this inbox again and the mutex is not recursive.
  if (resume) resume();
  return message;
}

Task<std::optional<ChannelMessage>> ChannelInbox::next() {
  for (;;) {
    if (auto message = pop()) co_return message;
    {
      std::lock_guard lock(mutex_);
      if (ended_ && queue_.empty()) co_return std::nullopt;
    }
    co_await wake_.wait();
  }
}

}  // namespace velmora
