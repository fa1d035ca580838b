#include "shell/page_events.h"

#include <webkit2/webkit2.h>

#include "shell/dispatch_arguments.h"
#include "shell/main_thread.h"

namespace velmora {
namespace {

constexpr const char* dispatch_body = "window.__velmoraDispatch__(name, JSON.parse(payload));";
// A batch of lines as one text, split again in the page: a fraction of the cost of parsing the
// same lines as JSON, which dominated the page's share of a fast source. The call finishes once
// the page has had a turn after the batch (the function's promise).
constexpr const char* dispatch_lines_body = "return window.__velmoraDispatchLines__(id, text, count, marks, wide, wideAt);";

struct DispatchDone {
  std::function<void()> delivered;
  // Makes room for the next event and hands it over.
  std::function<void()> finished;
};

void on_dispatched(GObject* view, GAsyncResult* result, gpointer data) {
  auto* done = static_cast<DispatchDone*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  g_clear_error(&error);
  if (done->delivered) done->delivered();
  done->finished();
  delete done;
}

}  // namespace

void PageEvents::emit(std::string name, std::string payload_json, std::function<void()> delivered) {
  push(QueuedEvent{std::move(name), std::move(payload_json), std::nullopt, std::move(delivered)});
}

void PageEvents::emit_lines(LinesBatch batch, std::function<void()> delivered) {
  push(lines_event(std::move(batch), std::move(delivered)));
}

void PageEvents::push(QueuedEvent event) {
  if (state_->queue.push(std::move(event))) {
    post_to_main([state = state_] { drain(state); });
  }
}

void PageEvents::drain(const std::shared_ptr<State>& state) {
  expect_main_thread("PageEvents::drain");
  for (;;) {
    std::vector<QueuedEvent> ready = state->queue.take_ready();
    if (ready.empty()) return;
    for (QueuedEvent& event : ready) {
      if (state->view) {
        submit(state, event);
        continue;
      }
      if (event.delivered) event.delivered();
      state->queue.finished(state->queue.page());
    }
  }
}

void PageEvents::submit(const std::shared_ptr<State>& state, QueuedEvent& event) {
  const char* body = event.lines ? dispatch_lines_body : dispatch_body;
  // The call does not take the arguments over: held here and released after it, or every
  // batch stayed in memory for the life of the program (its buffers return to their pool then).
  GVariant* arguments = g_variant_ref_sink(dispatch_arguments(event));
  auto finished = [state, page = state->queue.page()] {
    state->queue.finished(page);
    drain(state);
  };
  webkit_web_view_call_async_javascript_function(state->view, body, -1, arguments, nullptr, nullptr, nullptr,
                                                 on_dispatched,
                                                 new DispatchDone{std::move(event.delivered), std::move(finished)});
  g_variant_unref(arguments);
}

}  // namespace velmora
