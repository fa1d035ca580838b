#pragma once
// Native open and save dialogs (GtkFileChooserNative), modal to the main window. The calling task
// waits on a one-shot answered from the dialog's response, so no worker thread is blocked.
//
// Thread-safety: the tasks may run on any thread; the dialogs live on the main thread.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/runtime.h"
#include "lib/shell.h"

typedef struct _GtkWindow GtkWindow;

namespace velmora {

struct SaveDialogRequest {
  std::string default_name;
  std::string filter_name;
  std::string extension;
};

// Main thread: the window dialogs are modal to, or null when there is none.
using ParentWindow = std::function<GtkWindow*()>;

// The chosen paths (filesystem bytes), empty when cancelled.
Task<std::vector<std::string>> run_open_dialog(ParentWindow parent, OpenDialogRequest request);

// The chosen path, nothing when cancelled. Overwriting an existing file is confirmed first.
Task<std::optional<std::string>> run_save_dialog(ParentWindow parent, SaveDialogRequest request);

// GTK's patterns are case-sensitive: "log" becomes "*.[lL][oO][gG]".
std::string case_insensitive_pattern(const std::string& extension);

}  // namespace velmora
