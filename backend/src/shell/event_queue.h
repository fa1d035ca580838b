#pragma once
// The one queue of events bound for the page. Emitters on any thread push; the main thread takes
// everything at once and delivers it in order. Clearing it for a new page drops what the old page
// would have received.
//
// Thread-safety: any thread (one short lock inside).

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace velmora {

struct QueuedEvent {
  std::string name;
  std::string payload_json;
};

class EventQueue {
 public:
  // Queues one event. True when the consumer must be woken (no wake-up is pending yet).
  bool push(std::string name, std::string payload_json);

  // Everything queued, oldest first; the next push wakes the consumer again.
  std::vector<QueuedEvent> take_all();

  // Drops what is queued: the page it was meant for is gone.
  void clear();

 private:
  std::mutex mutex_;
  std::vector<QueuedEvent> events_;
  bool wake_pending_ = false;
};

}  // namespace velmora
