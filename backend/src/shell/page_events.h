#pragma once
// Events to the page: one FIFO drained on the main thread. Each payload is handed to the host
// script's dispatch as a JSON text argument, and each batch of lines as its joined text, never
// spliced into script text.
//
// Thread-safety: emit from any thread; everything else on the main thread.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "shell/event_queue.h"

typedef struct _WebKitWebView WebKitWebView;

namespace velmora {

class PageEvents {
 public:
  // Main thread; before the first emit. Null when the view is gone.
  void attach(WebKitWebView* view) { state_->view = view; }

  // `delivered` runs on the main thread once the page has run the event, or when it is dropped.
  void emit(std::string name, std::string payload_json, std::function<void()> delivered = {});
  // A "src:lines" batch, in the same order as emit's events; `delivered` as there.
  void emit_lines(LinesBatch batch, std::function<void()> delivered);

  // Drops what the old page would have received.
  void new_page() { state_->queue.clear(); }

  // Events handed to the page whose dispatch has not finished yet.
  int in_flight() const { return state_->in_flight.load(); }

 private:
  struct State {
    EventQueue queue;
    std::atomic<int> in_flight{0};
    WebKitWebView* view = nullptr;
  };
  void push(QueuedEvent event);
  static void drain(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace velmora
