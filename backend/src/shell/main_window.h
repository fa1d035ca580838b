#pragma once
// The window "main": a GtkWindow with a client-side header bar, dark from the start on the
// page's background colour, its size and state kept in the window-state file.
//
// Main thread.

#include <functional>
#include <optional>
#include <string>

#include "shell/window_state.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GtkCssProvider GtkCssProvider;

namespace velmora {

struct TitleBarColors;

class MainWindow {
 public:
  // `content` is the web view; `state_path` the window-state file (empty: nothing is kept).
  MainWindow(GtkWidget* content, std::string state_path);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* window() const;
  bool alive() const { return window_ != nullptr; }

  // Restores the saved size and state, then shows the window.
  void show();
  // The close button: the window stays; the hook decides when to destroy it.
  void on_close_requested(std::function<void()> hook) { close_requested_ = std::move(hook); }
  // After the window is gone.
  void on_destroyed(std::function<void()> hook) { destroyed_ = std::move(hook); }

  void save_state();
  void destroy();

  void set_title_bar_colors(const TitleBarColors& colors);
  void set_dark_theme(bool dark);
  void set_icons(const std::string& small_png, const std::string& large_png);

 private:
  static int on_delete(GtkWidget*, void*, MainWindow* self);
  static int on_configure(GtkWidget*, void* event, MainWindow* self);
  static int on_state(GtkWidget*, void* event, MainWindow* self);
  static void on_destroy(GtkWidget*, MainWindow* self);
  void restore_state();
  void apply_title_bar_css();

  GtkWidget* window_ = nullptr;
  GtkCssProvider* title_bar_css_ = nullptr;
  std::string state_path_;
  WindowState current_;
  std::optional<unsigned> caption_color_;
  std::optional<unsigned> text_color_;
  std::function<void()> close_requested_;
  std::function<void()> destroyed_;
};

}  // namespace velmora
