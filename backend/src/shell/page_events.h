#pragma once
// Events to the page: one FIFO drained on the main thread, at most four events in flight (the
// next goes once the page has finished one before; see EventQueue). Each payload is handed to the
// host script's dispatch as a JSON text argument, and each batch of lines as its joined text,
// never spliced into script text.
//
// Thread-safety: emit from any thread; everything else on the main thread.

#include <cstddef>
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

  // Events emitted whose dispatch in the page has not finished yet (queued or in flight).
  std::size_t in_flight() const { return state_->queue.unfinished(); }

 private:
  // Events cross while the page runs the ones before, and the page, which finishes a batch only
  // after a turn of its own (host_script.js), runs no more than this many in one go. Four kept a
  // live tail's batches full and its page fed; one or two left the page waiting for the next
  // batch after each frame.
  static constexpr std::size_t max_in_flight = 4;
  struct State {
    EventQueue queue{max_in_flight};
    WebKitWebView* view = nullptr;
  };
  void push(QueuedEvent event);
  static void drain(const std::shared_ptr<State>& state);
  static void submit(const std::shared_ptr<State>& state, QueuedEvent& event);

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace velmora
