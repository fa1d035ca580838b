#include "shell/page_events.h"

#include <webkit2/webkit2.h>

#include "shell/dispatch_arguments.h"
#include "shell/main_thread.h"

namespace velmora {
namespace {

constexpr const char* dispatch_body = "window.__velmoraDispatch__(name, JSON.parse(payload));";
// A batch of lines as one text, split again in the page: a fraction of the cost of parsing the
// same lines as JSON, which dominated the page's share of a fast source.
constexpr const char* dispatch_lines_body = "window.__velmoraDispatchLines__(id, text, count, marks, wide, wideAt);";

struct DispatchDone {
  std::shared_ptr<void> keep;
  std::atomic<int>* in_flight;
  std::function<void()> delivered;
};

void on_dispatched(GObject* view, GAsyncResult* result, gpointer data) {
  auto* done = static_cast<DispatchDone*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  g_clear_error(&error);
  --*done->in_flight;
  if (done->delivered) done->delivered();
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
  for (QueuedEvent& event : state->queue.take_all()) {
    if (!state->view) {
      if (event.delivered) event.delivered();
      continue;
    }
    ++state->in_flight;
    const char* body = event.lines ? dispatch_lines_body : dispatch_body;
    // The call does not take the arguments over: held here and released after it, or every
    // batch stayed in memory for the life of the program (its buffers return to their pool then).
    GVariant* arguments = g_variant_ref_sink(dispatch_arguments(event));
    // Submitted without awaiting each one: the web process runs them in submission order.
    webkit_web_view_call_async_javascript_function(state->view, body, -1,
                                                   arguments, nullptr, nullptr, nullptr, on_dispatched,
                                                   new DispatchDone{state, &state->in_flight, std::move(event.delivered)});
    g_variant_unref(arguments);
  }
}

}  // namespace velmora
