#pragma once
// The queue between a connection thread and the one Asio reader of a channel. Unbounded in
// messages, but the thread stops taking data once `queued_bytes` passes its cap, and a reader
// that drains the queue below half the cap calls the resume hook so the held bytes are fetched.
//
// Thread-safety: push/end on the connection thread, next() on one Asio reader; locks inside.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "base/runtime.h"
#include "ssh/channel_message.h"

namespace velmora {

class ChannelInbox {
 public:
  explicit ChannelInbox(std::size_t cap);

  void push(ChannelMessage message);
  // No more messages; `lost` when the connection ended before the channel closed.
  enum class End { closed, lost };
  void end(End how);
  std::size_t queued_bytes() const;
  std::size_t cap() const { return cap_; }
  // Connection thread: true when data may be queued; otherwise remembers that the thread held
  // data back, so the reader's next drain below half the cap calls the resume hook.
  bool accept_or_hold();
  // Called (on the reader's thread) when held data may be fetched again.
  void set_resume_hook(std::function<void()> hook);

  Task<std::optional<ChannelMessage>> next();
  bool lost() const;

 private:
  std::optional<ChannelMessage> pop();

  mutable std::mutex mutex_;
  std::deque<ChannelMessage> queue_;
  std::size_t bytes_ = 0;
  bool ended_ = false;
  bool lost_ = false;
  bool held_ = false;
  std::function<void()> resume_;
  const std::size_t cap_;
  Wake wake_;
};

}  // namespace velmora
