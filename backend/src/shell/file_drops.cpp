/*
 * Connects four GTK drag signals on one widget to a single handler. Motion claims a drag that
 * offers a URI list and sets inside_, which picks "enter" or "over" and lets a leave be reported
 * once. A drop carries no data yet: on_drop asks for it and sets awaiting_data_, and on_data acts
 * only on a reply that flag was set for.
 */
#include "shell/file_drops.h"

#include <gtk/gtk.h>

#include "shell/drop_paths.h"
#include "shell/main_thread.h"

namespace velmora {
namespace {

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offers_uri_list(GdkDragContext* context) {
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list_atom()) return true;
  }
  return false;
}

std::vector<std::string> dropped_uris(GtkSelectionData* data) {
  std::vector<std::string> uris;
  gchar** list = gtk_selection_data_get_uris(data);
  // The list is null when the selection holds no URIs, which gives an empty result; g_strfreev
  // accepts null too.
  for (gchar** uri = list; uri && *uri; ++uri) uris.emplace_back(*uri);
  g_strfreev(list);
  return uris;
}

}  // namespace

FileDrops::FileDrops(GtkWidget* view, DropHandler handler) : view_(view), handler_(std::move(handler)) {
  expect_main_thread("FileDrops");
  g_signal_connect(view_, "drag-motion", G_CALLBACK(on_motion), this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(on_leave), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drop), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_data), this);
}

// Removes all four connections at once, since each was made with this as its data; view_ must
// still be a live object here.
FileDrops::~FileDrops() { g_signal_handlers_disconnect_by_data(view_, this); }

int FileDrops::on_motion(GtkWidget*, void* raw_context, int, int, unsigned time, FileDrops* self) {
  auto* context = static_cast<GdkDragContext*>(raw_context);
  if (!offers_uri_list(context)) return FALSE;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  self->handler_(self->inside_ ? "over" : "enter", {});
  self->inside_ = true;
  return TRUE;
}

void FileDrops::on_leave(GtkWidget* widget, void*, unsigned, FileDrops* self) {
  // GTK also emits drag-leave just before drag-drop, so a drop reaches the handler as "leave" then
  // "drop", and the next drag starts again with "enter".
  if (!self->inside_) return;
  self->inside_ = false;
  self->handler_("leave", {});
  g_signal_stop_emission_by_name(widget, "drag-leave");
}

int FileDrops::on_drop(GtkWidget* widget, void* raw_context, int, int, unsigned time, FileDrops* self) {
  auto* context = static_cast<GdkDragContext*>(raw_context);
  if (!offers_uri_list(context)) return FALSE;
  self->awaiting_data_ = true;
  gtk_drag_get_data(widget, context, uri_list_atom(), time);
  return TRUE;
}

void FileDrops::on_data(GtkWidget* widget, void* context, int, int, void* data, unsigned, unsigned time,
                        FileDrops* self) {
  if (!self->awaiting_data_) return;
  self->awaiting_data_ = false;
  self->handler_("drop", paths_from_uris(dropped_uris(static_cast<GtkSelectionData*>(data))));
  gtk_drag_finish(static_cast<GdkDragContext*>(context), TRUE, FALSE, time);
  // Keeps the widget's own handler from also processing data that was requested here.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
}

}  // namespace velmora
