#pragma once
// Where the events of the line pipeline go: the page's event queue of whichever host runs the
// back end (the desktop shell, the headless host, a benchmark driver). Payloads arrive already
// serialised, so the hot path never builds a JSON tree per line.
//
// Thread-safety: implementations accept calls from any thread and keep their order.

#include <functional>
#include <string>
#include <string_view>

namespace velmora {

class EventSink {
 public:
  using Delivered = std::function<void()>;

  virtual ~EventSink() = default;

  // Queues the event `name` with `payload`, one complete JSON text. `delivered`, when given, is
  // called exactly once, from any thread, when the event has left the queue (handed to the page
  // or dropped); the line pipeline bounds its undelivered events with it.
  virtual void emit_json_event(std::string_view name, std::string payload, Delivered delivered) = 0;
};

}  // namespace velmora
