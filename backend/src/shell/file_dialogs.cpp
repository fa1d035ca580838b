/*
 * Shows GTK's native open and save dialogs and lets a coroutine await the choice. run_dialog()
 * posts the building and showing of the dialog to the main thread and waits on a one-shot channel;
 * on_response() sends the chosen paths through it and cleans up. Cancelling is not an error: it
 * arrives as an empty list, which the save dialog turns into nullopt.
 */
#include "shell/file_dialogs.h"

#include <gtk/gtk.h>

#include <cctype>
#include <memory>

#include "shell/main_thread.h"

namespace velmora {
namespace {

using Paths = std::vector<std::string>;
using PathsSender = OneShot<Paths>::Sender;

struct LogFilter {
  const char* name;
  std::vector<const char*> extensions;
};

const LogFilter kLogFilters[] = {
    {"Logs", {"log", "txt", "out", "err", "json", "gz"}},
    {"All files", {}},
};

void add_filter(GtkFileChooser* chooser, const char* name, const std::vector<const char*>& extensions) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, name);
  // An empty list of extensions means every file, as in "All files".
  if (extensions.empty()) gtk_file_filter_add_pattern(filter, "*");
  for (const char* extension : extensions) {
    gtk_file_filter_add_pattern(filter, case_insensitive_pattern(extension).c_str());
  }
  gtk_file_chooser_add_filter(chooser, filter);
}

Paths chosen_paths(GtkFileChooser* chooser) {
  Paths paths;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = names; item; item = item->next) paths.emplace_back(static_cast<char*>(item->data));
  // GTK hands over both the list and its strings, so both are freed once the paths are copied.
  g_slist_free_full(names, g_free);
  return paths;
}

// Ends the dialog's life: it frees the sender allocated in show_dialog() and drops the reference
// the dialog was created with. Any response other than accept sends an empty list.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* sender = static_cast<PathsSender*>(data);
  sender->send(response == GTK_RESPONSE_ACCEPT ? chosen_paths(GTK_FILE_CHOOSER(dialog)) : Paths{});
  delete sender;
  g_object_unref(dialog);
}

// Main thread. The sender answers when the user closes the dialog.
void show_dialog(GtkFileChooserNative* dialog, PathsSender sender) {
  expect_main_thread("show_dialog");
  // The sender moves to the heap because the signal carries only a plain pointer, which must stay
  // valid until the user answers.
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), new PathsSender(std::move(sender)));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

GtkFileChooserNative* new_open_dialog(GtkWindow* parent, const OpenDialogRequest& request) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      request.title ? request.title->c_str() : (request.many ? "Open Files" : "Open File"), parent,
      GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, request.many);
  // chosen_paths() reads filenames, which only local files are sure to have.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_show_hidden(chooser, request.show_hidden);
  if (request.with_log_filters) {
    for (const LogFilter& filter : kLogFilters) add_filter(chooser, filter.name, filter.extensions);
  }
  return dialog;
}

GtkFileChooserNative* new_save_dialog(GtkWindow* parent, const SaveDialogRequest& request) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new("Save File", parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_current_name(chooser, request.default_name.c_str());
  // The lone extension goes through the same pattern builder as the log filters, so "log" also
  // shows "A.LOG".
  add_filter(chooser, request.filter_name.c_str(), {request.extension.c_str()});
  return dialog;
}

template <class MakeDialog>
Task<Paths> run_dialog(ParentWindow parent, MakeDialog make_dialog) {
  auto [sender, receiver] = OneShot<Paths>::make();
  // The lambda below is not mutable, so its captures are const; going through a pointer still lets
  // it move the sender out.
  auto shared_sender = std::make_shared<PathsSender>(std::move(sender));
  post_to_main([parent = std::move(parent), make_dialog = std::move(make_dialog), shared_sender] {
    expect_main_thread("run_dialog");
    // The parent is asked for only now, on the main thread. Without a parent function the dialog
    // has no parent window.
    show_dialog(make_dialog(parent ? parent() : nullptr), std::move(*shared_sender));
  });
  auto paths = co_await receiver.receive();
  // If the channel closes without an answer, the result is the same as for a cancelled dialog.
  co_return paths ? std::move(*paths) : Paths{};
}

}  // namespace

// Builds a glob that matches the extension in either letter case: "gz" becomes "*.[gG][zZ]" and
// "7z" becomes "*.7[zZ]". The cast to unsigned char matters because isalpha() is undefined for
// negative values.
std::string case_insensitive_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

Task<std::vector<std::string>> run_open_dialog(ParentWindow parent, OpenDialogRequest request) {
  // Named closures: GCC mishandles a capturing lambda that is a temporary of a co_await.
  auto make = [request](GtkWindow* window) { return new_open_dialog(window, request); };
  co_return co_await run_dialog(std::move(parent), make);
}

Task<std::optional<std::string>> run_save_dialog(ParentWindow parent, SaveDialogRequest request) {
  // The request is captured by copy, so the strings the dialog is built from are still there when
  // the main thread gets to it.
  auto make = [request](GtkWindow* window) { return new_save_dialog(window, request); };
  Paths paths = co_await run_dialog(std::move(parent), make);
  if (paths.empty()) co_return std::nullopt;
  co_return std::move(paths.front());
}

}  // namespace velmora
