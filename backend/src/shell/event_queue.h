#pragma once
// The one queue of events bound for the page. Emitters on any thread push; the main thread takes
// what may go to the page now and delivers it in order. At most `max_in_flight` taken events are
// unfinished at once: the web process runs every call that has arrived before any other task, so
// events handed over without a bound made one step of many batches (up to sixteen of 4 MiB with
// long lines), while those that wait here are few, because the line pipeline counts them as
// undelivered and coalesces the lines behind them. Clearing it for a new page drops what the old
// page would have received.
//
// Thread-safety: any thread (one short lock inside).

#include <cstddef>
#include <cstdint>
#include <deque>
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
  explicit EventQueue(std::size_t max_in_flight = 1) : max_in_flight_(max_in_flight) {}

  // Queues one event. True when the consumer must be woken: there is room in flight and no
  // wake-up is pending yet.
  bool push(std::string name, std::string payload_json, std::function<void()> delivered = {});
  bool push(QueuedEvent event);

  // The oldest queued events that fit in flight now; each is in flight until finished() with
  // the page the queue has now.
  std::vector<QueuedEvent> take_ready();
  // One event taken for `page` has been run by the page (or has failed): room for the next.
  void finished(std::uint64_t page);
  // Which page the events are taken for: each clear() starts a new one.
  std::uint64_t page() const;

  // Taken and not finished.
  std::size_t in_flight() const;
  // Taken and not finished, or still queued.
  std::size_t unfinished() const;

  // Drops what is queued: the page it was meant for is gone. What was in flight to it no longer
  // holds the new page's events back, whether or not its calls ever finish.
  void clear();

 private:
  const std::size_t max_in_flight_;
  mutable std::mutex mutex_;
  std::deque<QueuedEvent> events_;
  std::size_t in_flight_ = 0;
  std::uint64_t page_ = 0;
  bool wake_pending_ = false;
};

}  // namespace velmora
