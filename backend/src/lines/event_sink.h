#pragma once
// Where the events of the line pipeline go: the page's event queue of whichever host runs the
// back end (the desktop shell, the headless host, a benchmark driver). Batches of lines arrive
// typed (the joined text, its line ends and marks), every other payload already serialised, so the
// hot path never builds a JSON tree per line and no host parses a batch back out of JSON.
//
// Thread-safety: implementations accept calls from any thread and keep their order.

#include <functional>
#include <string>
#include <string_view>

#include "lines/batch_json.h"
#include "lines/lines_batch.h"

namespace velmora {

class EventSink {
 public:
  using Delivered = std::function<void()>;

  virtual ~EventSink() = default;

  // Queues the event `name` with `payload`, one complete JSON text. `delivered`, when given, is
  // called exactly once, from any thread, when the event has left the queue (handed to the page
  // or dropped); the line pipeline bounds its undelivered events with it.
  virtual void emit_json_event(std::string_view name, std::string payload, Delivered delivered) = 0;

  // Queues the event "src:lines" with `batch`, in the same order as emit_json_event's events.
  // `delivered` as there. A host that writes JSON keeps this: the payload is the batch's JSON.
  virtual void emit_lines(LinesBatch batch, Delivered delivered) {
    emit_json_event("src:lines", lines_batch_json(batch), std::move(delivered));
  }
};

}  // namespace velmora
