#pragma once
// What the back end needs of the window it lives in. Two hosts implement it: the GTK desktop
// shell and the headless host (standard input and output, for tests). Everything that needs a
// window goes through here, so the whole back end runs and is tested without a display.
//
// Thread-safety: every method may be called from any thread; the GTK shell posts its window work
// to the main thread itself.

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/runtime.h"
#include "lines/event_sink.h"
#include "platform/paths.h"

namespace velmora {

struct TitleBarColors {
  // 0xRRGGBB, or nothing when that colour is left as it is.
  std::optional<unsigned> caption;
  std::optional<unsigned> text;
};

// Events ("src:lines", "src:status", "prompt") reach the page through the EventSink side, with
// payloads already serialised, in the order they were emitted across all threads.
// What the native open dialog offers, named at the call: `pick_files({.many = true})`.
struct OpenDialogRequest {
  std::optional<std::string> title;  // none: the system's
  bool many = false;
  bool with_log_filters = false;
  // Lists dot files and folders (a key in ~/.ssh).
  bool show_hidden = false;
};

class IShell : public EventSink {
 public:
  virtual ~IShell() = default;

  // Queues one event whose payload is a JSON value (the rare events; the line pipeline hands
  // over serialised batches itself).
  void emit_event(std::string_view name, const Json& payload) { emit_json_event(name, dump_json(payload), {}); }

  // The native open dialog: the chosen paths, empty when cancelled.
  virtual Task<std::vector<std::string>> pick_files(OpenDialogRequest request) = 0;

  // The native save dialog with one filter; nothing when cancelled. Confirms overwrites.
  virtual Task<std::optional<std::string>> pick_save_path(std::string default_name,
                                                          std::string filter_name,
                                                          std::string extension) = 0;

  // Opens the developer tools when closed, closes them when open. No window: nothing happens.
  virtual void toggle_devtools() = 0;

  // Colours the title bar. A windowless host ignores it.
  virtual void set_title_bar_colors(const TitleBarColors& colors) = 0;

  // Ends the program with `exit_code`, as the updater does once its installer runs. A window
  // host hands this to its main thread and, as at a close, sends the page "window:closing" and
  // waits until calls in flight answered (at most 2 s); then it tears down as when the window
  // is destroyed (sources stopped, questions answered with null, window state saved) and exits.
  virtual void end_program(int exit_code) = 0;

  // The application's data folder (settings.json lives there); nothing when it cannot be found.
  virtual std::optional<std::string> data_folder() const { return default_data_folder(); }
};

}  // namespace velmora
