#include "shell/page_events.h"

#include <webkit2/webkit2.h>

#include "shell/main_thread.h"

namespace velmora {
namespace {

constexpr const char* dispatch_body = "window.__velmoraDispatch__(name, JSON.parse(payload));";
// A batch of lines as one text, split again in the page: a fraction of the cost of parsing the
// same lines as JSON, which dominated the page's share of a fast source.
constexpr const char* dispatch_lines_body = "window.__velmoraDispatchLines__(id, text, count, marks);";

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

GVariant* dispatch_arguments(const QueuedEvent& event) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  if (event.lines) {
    const JoinedLinesBatch& batch = *event.lines;
    g_variant_builder_add(&builder, "{sv}", "id", g_variant_new_string(batch.id.c_str()));
    g_variant_builder_add(&builder, "{sv}", "text", g_variant_new_string(batch.text.c_str()));
    g_variant_builder_add(&builder, "{sv}", "count", g_variant_new_double(static_cast<double>(batch.count)));
    g_variant_builder_add(&builder, "{sv}", "marks", g_variant_new_string(batch.marks.c_str()));
  } else {
    g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(event.name.c_str()));
    g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(event.payload_json.c_str()));
  }
  return g_variant_builder_end(&builder);
}

// On the emitting thread: a batch is read into the joined form here, off the main thread. One
// the joined form cannot carry goes as JSON.
QueuedEvent queued(std::string name, std::string payload_json, std::function<void()> delivered) {
  QueuedEvent event{std::move(name), std::move(payload_json), std::nullopt, std::move(delivered)};
  if (event.name == "src:lines") {
    event.lines = join_lines_batch(event.payload_json);
    if (event.lines) std::string().swap(event.payload_json);
  }
  return event;
}

}  // namespace

void PageEvents::emit(std::string name, std::string payload_json, std::function<void()> delivered) {
  if (state_->queue.push(queued(std::move(name), std::move(payload_json), std::move(delivered)))) {
    post_to_main([state = state_] { drain(state); });
  }
}

void PageEvents::drain(const std::shared_ptr<State>& state) {
  for (QueuedEvent& event : state->queue.take_all()) {
    if (!state->view) {
      if (event.delivered) event.delivered();
      continue;
    }
    ++state->in_flight;
    // The call does not take the arguments over: held here and released after it, or every
    // batch's copy stayed in memory for the life of the program.
    GVariant* arguments = g_variant_ref_sink(dispatch_arguments(event));
    // Submitted without awaiting each one: the web process runs them in submission order.
    webkit_web_view_call_async_javascript_function(state->view, event.lines ? dispatch_lines_body : dispatch_body, -1,
                                                   arguments, nullptr, nullptr, nullptr, on_dispatched,
                                                   new DispatchDone{state, &state->in_flight, std::move(event.delivered)});
    g_variant_unref(arguments);
  }
}

}  // namespace velmora
