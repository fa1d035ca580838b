/*
 * Builds the top-level window around a content widget, styles it through CSS providers and keeps
 * its geometry in a file. restore_state loads that file into current_ and applies it before the
 * window is shown; the configure and state signals then update current_, and save_state merges it
 * with what the file holds. A close request either goes to the hook or saves the state and lets
 * GTK destroy the window. on_destroy clears window_, the pointer that tells the other methods
 * whether there is still a window.
 */
#include "shell/main_window.h"

#include <cstdio>
#include <vector>

#include "lib/shell.h"
#include "shell/main_thread.h"

// After our headers: Xlib defines "Status" as a macro.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace velmora {
namespace {

constexpr const char* kWindowCss =
    "window.velmora-main, window.velmora-main > box { background-color: #14161a; }";

std::string css_color(unsigned rgb) {
  char text[8];
  // The mask limits the number to six digits, so "#", the digits and the terminator exactly fill
  // the eight bytes: 0xff14161a becomes "#14161a".
  std::snprintf(text, sizeof text, "#%06x", rgb & 0xffffffu);
  return text;
}

void install_screen_css(GtkCssProvider* provider) {
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

GtkCssProvider* css_provider(const char* css) {
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  return provider;
}

std::vector<ScreenRect> work_areas() {
  std::vector<ScreenRect> areas;
  GdkDisplay* display = gdk_display_get_default();
  // Without a default display the loop never runs and the list stays empty.
  for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle area;
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
    areas.push_back({area.x, area.y, area.width, area.height});
  }
  return areas;
}

bool position_is_meaningful() {
  // Elsewhere (Wayland) the reported position is made up and must not overwrite a real one.
  return GDK_IS_X11_DISPLAY(gdk_display_get_default());
}

std::string read_text(const std::string& path) {
  gchar* contents = nullptr;
  gsize length = 0;
  std::string text;
  // An empty path and a file that can't be read both give empty text, so the caller needs no
  // separate case for a first run. On failure contents stays null, which g_free accepts.
  if (!path.empty() && g_file_get_contents(path.c_str(), &contents, &length, nullptr)) text.assign(contents, length);
  g_free(contents);
  return text;
}

GdkPixbuf* pixbuf_from_png(const std::string& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf it returns, so a reference is taken before the loader is
    // released. The caller must drop that reference.
    if (pixbuf) g_object_ref(pixbuf);
  }
  g_object_unref(loader);
  return pixbuf;
}

}  // namespace

MainWindow::MainWindow(GtkWidget* content, std::string state_path) : state_path_(std::move(state_path)) {
  expect_main_thread("MainWindow");
  // The static initializer runs once per process, so further windows share this provider and it
  // stays installed. The title bar provider below belongs to one window and is removed in the
  // destructor.
  static GtkCssProvider* shared_css = [] {
    GtkCssProvider* provider = css_provider(kWindowCss);
    install_screen_css(provider);
    return provider;
  }();
  (void)shared_css;
  title_bar_css_ = gtk_css_provider_new();
  install_screen_css(title_bar_css_);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, "Velmora");
  gtk_window_set_position(window, GTK_WIN_POS_NONE);
  gtk_window_set_default_size(window, kDefaultWindowWidth, kDefaultWindowHeight);
  gtk_style_context_add_class(gtk_widget_get_style_context(window_), "velmora-main");

  GtkWidget* header = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(header), "Velmora");
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
  gtk_style_context_add_class(gtk_widget_get_style_context(header), "velmora");
  gtk_window_set_titlebar(window, header);
  // The minimum holds for the page's area; GTK adds the header bar and tells the system.
  gtk_widget_set_size_request(content, kMinWindowWidth, kMinWindowHeight);
  gtk_container_add(GTK_CONTAINER(window_), content);

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
}

MainWindow::~MainWindow() {
  // The window goes first: its destroy signal still calls on_destroy with this, which uses window_
  // and the destroyed_ hook.
  destroy();
  gtk_style_context_remove_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(title_bar_css_));
  g_object_unref(title_bar_css_);
}

GtkWindow* MainWindow::window() const { return window_ ? GTK_WINDOW(window_) : nullptr; }

void MainWindow::show() {
  expect_main_thread("MainWindow::show");
  restore_state();
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

void MainWindow::restore_state() {
  const WindowState saved = parse_window_state(read_text(state_path_));
  current_ = saved;
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_resize(window, saved.width, saved.height);
  // A saved position is used only when both coordinates exist and the title strip can be reached
  // on the monitors present now. Otherwise current_ forgets it, so an unusable position is not
  // carried on as the current one.
  if (saved.x && saved.y && title_strip_reachable(*saved.x, *saved.y, saved.width, work_areas())) {
    gtk_window_move(window, *saved.x, *saved.y);
  } else {
    current_.x.reset();
    current_.y.reset();
  }
  // Comes after the resize and move, so that the saved normal geometry is what the window returns
  // to when it is unmaximized.
  if (saved.maximized) gtk_window_maximize(window);
  if (saved.fullscreen) gtk_window_fullscreen(window);
}

void MainWindow::save_state() {
  expect_main_thread("MainWindow::save_state");
  if (!window_ || state_path_.empty()) return;
  // The file is read again because the merge needs the stored values next to current_; the last
  // argument tells it whether the position in current_ is real.
  const WindowState stored = parse_window_state(read_text(state_path_));
  const WindowState merged = merge_window_state(stored, current_, position_is_meaningful());
  gchar* folder = g_path_get_dirname(state_path_.c_str());
  g_mkdir_with_parents(folder, 0700);
  g_free(folder);
  const std::string text = serialize_window_state(merged);
  GError* error = nullptr;
  // Writes a temporary file, syncs and renames it: a crash never leaves half a file.
  if (!g_file_set_contents(state_path_.c_str(), text.data(), static_cast<gssize>(text.size()), &error)) {
    std::fprintf(stderr, "Couldn't save %s: %s\n", state_path_.c_str(), error->message);
    g_error_free(error);
  }
}

void MainWindow::destroy() {
  expect_main_thread("MainWindow::destroy");
  // Destroying emits "destroy", and on_destroy sets window_ to null, so a second call does
  // nothing.
  if (window_) gtk_widget_destroy(window_);
}

int MainWindow::on_delete(GtkWidget*, void*, MainWindow* self) {
  // With a hook set, TRUE stops GTK from destroying the window. Without one, the state is saved
  // while the window still exists and FALSE lets GTK go on to destroy it.
  if (self->close_requested_) {
    self->close_requested_();
    return TRUE;
  }
  self->save_state();
  return FALSE;
}

int MainWindow::on_configure(GtkWidget* widget, void*, MainWindow* self) {
  // Only the normal geometry is kept: a maximized window comes back maximized over its old size.
  GdkWindow* surface = gtk_widget_get_window(widget);
  // A widget without a GdkWindow yet counts as being in the normal state.
  const GdkWindowState state = surface ? gdk_window_get_state(surface) : GdkWindowState{};
  if (state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) return FALSE;
  GtkWindow* window = GTK_WINDOW(widget);
  int width = 0, height = 0, x = 0, y = 0;
  // This is the size gtk_window_resize takes, so the value saved here can be passed back unchanged
  // in restore_state.
  gtk_window_get_size(window, &width, &height);
  gtk_window_get_position(window, &x, &y);
  self->current_.width = width;
  self->current_.height = height;
  self->current_.x = x;
  self->current_.y = y;
  return FALSE;
}

int MainWindow::on_state(GtkWidget*, void* raw_event, MainWindow* self) {
  const auto* event = static_cast<GdkEventWindowState*>(raw_event);
  self->current_.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  self->current_.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

void MainWindow::on_destroy(GtkWidget*, MainWindow* self) {
  // Cleared before the hook runs, so a hook that asks alive() or window() already sees the window
  // as gone.
  self->window_ = nullptr;
  if (self->destroyed_) self->destroyed_();
}

void MainWindow::set_title_bar_colors(const TitleBarColors& colors) {
  expect_main_thread("MainWindow::set_title_bar_colors");
  // A colour missing from the call keeps its earlier value: setting the caption and later only the
  // text leaves both in force, because the rules are rebuilt from the two members.
  if (colors.caption) caption_color_ = colors.caption;
  if (colors.text) text_color_ = colors.text;
  apply_title_bar_css();
}

void MainWindow::apply_title_bar_css() {
  std::string rules;
  if (caption_color_) {
    const std::string color = css_color(*caption_color_);
    rules += "headerbar.velmora, headerbar.velmora:backdrop { background: " + color +
             "; background-image: none; box-shadow: none; border-color: " + color + "; }\n";
  }
  if (text_color_) {
    const std::string color = css_color(*text_color_);
    rules += "headerbar.velmora, headerbar.velmora:backdrop, headerbar.velmora label, "
             "headerbar.velmora button { color: " + color + "; }\n";
  }
  // Loading new rules replaces the previous ones: the colours never stack up.
  gtk_css_provider_load_from_data(title_bar_css_, rules.c_str(), -1, nullptr);
}

void MainWindow::set_dark_theme(bool dark) {
  expect_main_thread("MainWindow::set_dark_theme");
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

void MainWindow::set_icons(const std::string& small_png, const std::string& large_png) {
  expect_main_thread("MainWindow::set_icons");
  GList* icons = nullptr;
  for (const std::string* png : {&small_png, &large_png}) {
    // An image that doesn't decode is skipped. If neither does, the list stays null and the window
    // keeps the icons it has.
    if (GdkPixbuf* pixbuf = pixbuf_from_png(*png)) icons = g_list_append(icons, pixbuf);
  }
  if (window_ && icons) gtk_window_set_icon_list(GTK_WINDOW(window_), icons);
  // GTK holds its own references to the icons, so the list and the references taken in
  // pixbuf_from_png are released here.
  g_list_free_full(icons, g_object_unref);
}

}  // namespace velmora
