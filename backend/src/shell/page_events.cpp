#include "shell/page_events.h"

#include <webkit2/webkit2.h>

#include "shell/main_thread.h"

namespace velmora {
namespace {

constexpr const char* dispatch_body = "window.__velmoraDispatch__(name, JSON.parse(payload));";

struct DispatchDone {
  std::shared_ptr<void> keep;
  std::atomic<int>* in_flight;
};

void on_dispatched(GObject* view, GAsyncResult* result, gpointer data) {
  auto* done = static_cast<DispatchDone*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  g_clear_error(&error);
  --*done->in_flight;
  delete done;
}

GVariant* dispatch_arguments(const QueuedEvent& event) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(event.name.c_str()));
  g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(event.payload_json.c_str()));
  return g_variant_builder_end(&builder);
}

}  // namespace

void PageEvents::emit(std::string name, std::string payload_json) {
  if (state_->queue.push(std::move(name), std::move(payload_json))) {
    post_to_main([state = state_] { drain(state); });
  }
}

void PageEvents::drain(const std::shared_ptr<State>& state) {
  for (QueuedEvent& event : state->queue.take_all()) {
    if (!state->view) continue;
    ++state->in_flight;
    // Submitted without awaiting each one: the web process runs them in submission order.
    webkit_web_view_call_async_javascript_function(state->view, dispatch_body, -1, dispatch_arguments(event),
                                                   nullptr, nullptr, nullptr, on_dispatched,
                                                   new DispatchDone{state, &state->in_flight});
  }
}

}  // namespace velmora
