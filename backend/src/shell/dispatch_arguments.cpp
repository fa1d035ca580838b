#include "shell/dispatch_arguments.h"

#include <glib.h>

namespace velmora {
namespace {

void add(GVariantBuilder& builder, const char* key, GVariant* value) {
  g_variant_builder_add(&builder, "{sv}", key, value);
}

// The joined text as a string variant over the batch's own buffer (its terminating NUL
// included). Not trusted: GLib checks it is UTF-8 without a NUL before anyone reads it.
GVariant* text_over(LinesBatch batch) {
  auto* held = new LinesBatch(std::move(batch));
  const std::string& text = held->text();
  return g_variant_new_from_data(G_VARIANT_TYPE_STRING, text.c_str(), text.size() + 1, FALSE,
                                 +[](gpointer data) { delete static_cast<LinesBatch*>(data); }, held);
}

}  // namespace

GVariant* dispatch_arguments(QueuedEvent& event) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  if (event.lines) {
    LinesBatch batch = std::move(*event.lines);
    event.lines.reset();
    add(builder, "id", g_variant_new_string(batch.id().c_str()));
    add(builder, "count", g_variant_new_double(static_cast<double>(batch.size())));
    add(builder, "marks", g_variant_new_string(batch.marks().c_str()));
    add(builder, "text", text_over(std::move(batch)));
  } else {
    add(builder, "name", g_variant_new_string(event.name.c_str()));
    add(builder, "payload", g_variant_new_string(event.payload_json.c_str()));
  }
  return g_variant_builder_end(&builder);
}

}  // namespace velmora
