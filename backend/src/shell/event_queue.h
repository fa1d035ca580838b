#pragma once
// The one queue of events bound for the page. Emitters on any thread push; the main thread takes
// everything at once and delivers it in order. Clearing it for a new page drops what the old page
// would have received.
//
// Thread-safety: any thread (one short lock inside).

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lines/lines_batch.h"

namespace velmora {

struct QueuedEvent {
  std::string name;
  std::string payload_json;
  // A "src:lines" batch that goes to the page as its joined text; payload_json is then empty.
  std::optional<LinesBatch> lines;
  // Called once the page has taken the event, or once it is dropped: the line pipeline counts
  // undelivered batches to bound its memory, so a dropped event must be reported too.
  std::function<void()> delivered;
};

// The event of a batch: typed when its joined text carries it exactly, else its JSON (the page
// takes either form).
QueuedEvent lines_event(LinesBatch batch, std::function<void()> delivered);

class EventQueue {
 public:
  // Queues one event. True when the consumer must be woken (no wake-up is pending yet).
  bool push(std::string name, std::string payload_json, std::function<void()> delivered = {});
  bool push(QueuedEvent event);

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
