#include "shell/dispatch_arguments.h"

#include <glib.h>

#include <string>
#include <string_view>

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

// Whether UTF-8 text holds a character above U+00FF: 0xC4 and above only lead such characters.
// The page's engine keeps a text with one of them at two bytes per character, and every line the
// page cuts from a text shares that text's storage.
bool has_wide(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0xC4) return true;
  }
  return false;
}

// The wide lines of a batch taken out of its text: `narrow` keeps every line in its place, the
// wide ones left empty; `wide` holds those lines joined by LF, `at` their indices ("3,17").
struct SplitText {
  std::string narrow;
  std::string wide;
  std::string at;
};

SplitText split_wide(std::string_view text) {
  SplitText out;
  out.narrow.reserve(text.size());
  std::size_t index = 0;
  for (std::size_t pos = 0;; ++index) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    if (has_wide(line)) {
      if (!out.at.empty()) {
        out.at += ',';
        out.wide += '\n';
      }
      out.at += std::to_string(index);
      out.wide += line;
    } else {
      out.narrow += line;
    }
    if (end == text.size()) break;
    out.narrow += '\n';
    pos = end + 1;
  }
  return out;
}

// The batch's text, wide lines and their indices: its own buffer and no wide lines when every
// line is narrow (or the text is not valid UTF-8, which GLib then refuses).
void add_texts(GVariantBuilder& builder, LinesBatch batch) {
  const std::string& text = batch.text();
  if (!has_wide(text) || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    add(builder, "wide", g_variant_new_string(""));
    add(builder, "wideAt", g_variant_new_string(""));
    add(builder, "text", text_over(std::move(batch)));
    return;
  }
  const SplitText split = split_wide(text);
  add(builder, "wide", g_variant_new_string(split.wide.c_str()));
  add(builder, "wideAt", g_variant_new_string(split.at.c_str()));
  add(builder, "text", g_variant_new_string(split.narrow.c_str()));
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
    add_texts(builder, std::move(batch));
  } else {
    add(builder, "name", g_variant_new_string(event.name.c_str()));
    add(builder, "payload", g_variant_new_string(event.payload_json.c_str()));
  }
  return g_variant_builder_end(&builder);
}

}  // namespace velmora
