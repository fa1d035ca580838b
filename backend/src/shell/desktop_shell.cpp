/*
 * Wires the page view, bridge, events, file drops and window together on the main thread, and
 * brings the program to its end. Calls from the page pass through route_invocation() to the shell
 * itself or to the hooks. request_close(), exit_program() and end_program() meet in
 * finish_when_settled(), which polls until nothing is under way and then calls finish(); the
 * window's destroy callback quits the GTK loop. `closing_` lets only the first of those requests
 * through, and `alive_` keeps posted work from touching a destroyed shell.
 */
#include "shell/desktop_shell.h"

#include <gtk/gtk.h>

#include "shell/file_dialogs.h"
#include "shell/main_thread.h"

namespace velmora {
namespace {

// How long the page may take to save its session before the window closes anyway.
constexpr int kClosePollMs = 50;
// 2000 / 50 = 40 checks before the window closes regardless.
constexpr int kCloseWaitTicks = 2000 / kClosePollMs;

// The shell's own host operation; everything else goes to the command table.
constexpr const char* kSetThemeCommand = "host:setTheme";

}  // namespace

DesktopShell::DesktopShell(const DesktopShellOptions& options) {
  expect_main_thread("DesktopShell");
  // The page view comes first because the bridge needs its content manager, and the drops and the
  // window need its widget.
  page_ = std::make_unique<PageView>(options.web);
  bridge_ = std::make_unique<PageBridge>(
      page_->content_manager(),
      [this](std::string_view cmd, Json args, std::unique_ptr<Invocation>& invocation) {
        return route_invocation(cmd, std::move(args), invocation);
      });
  bridge_->attach(page_->view());
  events_.attach(page_->view());
  drops_ = std::make_unique<FileDrops>(GTK_WIDGET(page_->view()),
                                       [this](const char* type, const std::vector<std::string>& paths) {
                                         emit_event("host:drag", Json{{"type", type}, {"paths", paths}});
                                       });
  window_ = std::make_unique<MainWindow>(GTK_WIDGET(page_->view()), options.window_state_path);
  window_->set_icons(options.small_icon_png, options.large_icon_png);
  window_->set_dark_theme(true);
  window_->on_close_requested([this] { request_close(); });
  window_->on_destroyed([this] {
    events_.attach(nullptr);
    page_gone();
    gtk_main_quit();
  });
  page_->on_page_replaced([this] { page_gone(); });
  page_->on_automation_close([this] { finish(0); });
}

// Clearing the flag first turns posted work and timer steps still queued into no-ops. The window
// goes before the bridge because its destroy callback reaches the bridge through page_gone(), and
// the page goes last because the others were built on its view.
DesktopShell::~DesktopShell() {
  *alive_ = false;
  drops_.reset();
  window_.reset();
  bridge_.reset();
  page_.reset();
}

void DesktopShell::start(AppHooks hooks) {
  expect_main_thread("DesktopShell::start");
  // The hooks are stored before the page loads, so its first call already finds them.
  hooks_ = std::move(hooks);
  window_->show();
  page_->load_page();
}

bool DesktopShell::route_invocation(std::string_view cmd, Json args, std::unique_ptr<Invocation>& invocation) {
  if (cmd != kSetThemeCommand) return hooks_.handle_invoke && hooks_.handle_invoke(cmd, std::move(args), invocation);
  const Json* theme = find_member(args, "theme");
  if (!theme || !theme->is_string() || (*theme != "dark" && *theme != "light")) {
    invocation->reject("The theme must be \"dark\" or \"light\"");
  } else {
    window_->set_dark_theme(*theme == "dark");
    invocation->resolve(nullptr);
  }
  // A refused theme counts as handled too: the invocation has had its answer.
  return true;
}

void DesktopShell::page_gone() {
  bridge_->new_page();
  events_.new_page();
  if (hooks_.page_gone) hooks_.page_gone();
}

void DesktopShell::request_close() {
  // A second click on the close button while the wait runs does nothing.
  if (closing_ || !window_->alive()) return;
  closing_ = true;
  window_->save_state();
  emit_event("window:closing", nullptr);
  finish_when_settled(0, kCloseWaitTicks);
}

// Each timer fires once and, if work is still under way, arms the next with one tick fewer.
// Starting from 40, the check at 2000 ms has ticks_left 1 and finishes whatever is still running.
// The closure lives on the heap and is deleted by the source's destroy callback.
void DesktopShell::finish_when_settled(int code, int ticks_left) {
  std::weak_ptr<bool> alive = alive_;
  g_timeout_add_full(G_PRIORITY_DEFAULT, kClosePollMs, +[](gpointer data) -> gboolean {
    auto* step = static_cast<std::function<void()>*>(data);
    (*step)();
    return G_SOURCE_REMOVE;
  }, new std::function<void()>([this, alive, code, ticks_left] {
    // The flag is false once destruction has begun and expired once the shell is gone; either way
    // `this` must not be used.
    if (alive.expired() || !*alive.lock()) return;
    const bool settled =
        bridge_->unanswered() == 0 && events_.in_flight() == 0 && page_->evaluations_in_flight() == 0;
    if (settled || ticks_left <= 1) {
      finish(code);
    } else {
      finish_when_settled(code, ticks_left - 1);
    }
  }), +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void DesktopShell::finish(int code) {
  expect_main_thread("DesktopShell::finish");
  // The code is recorded before the check, so it is kept even when the window has already gone.
  exit_code_ = code;
  if (!window_->alive()) return;
  window_->save_state();
  window_->destroy();
}

// Whether the window exists is checked when the work runs, not when it is posted, as it may close
// in between. Work that comes too late is dropped without notice.
void DesktopShell::with_window(std::function<void()> work) {
  std::weak_ptr<bool> alive = alive_;
  post_to_main([this, alive, work = std::move(work)] {
    expect_main_thread("DesktopShell::with_window");
    auto flag = alive.lock();
    if (flag && *flag && window_->alive()) work();
  });
}

void DesktopShell::emit_json_event(std::string_view name, std::string payload, Delivered delivered) {
  events_.emit(std::string(name), std::move(payload), std::move(delivered));
}

void DesktopShell::emit_lines(LinesBatch batch, Delivered delivered) {
  events_.emit_lines(std::move(batch), std::move(delivered));
}

Task<std::vector<std::string>> DesktopShell::pick_files(OpenDialogRequest request) {
  // run_dialog() calls this on the main thread just before it builds the dialog, so a caller on
  // another thread does not read `window_` itself.
  ParentWindow parent = [this] { return window_->window(); };
  co_return co_await run_open_dialog(parent, std::move(request));
}

Task<std::optional<std::string>> DesktopShell::pick_save_path(std::string default_name, std::string filter_name,
                                                              std::string extension) {
  ParentWindow parent = [this] { return window_->window(); };
  SaveDialogRequest request{std::move(default_name), std::move(filter_name), std::move(extension)};
  co_return co_await run_save_dialog(parent, std::move(request));
}

void DesktopShell::toggle_devtools() {
  with_window([this] { page_->toggle_devtools(); });
}

void DesktopShell::set_title_bar_colors(const TitleBarColors& colors) {
  with_window([this, colors] { window_->set_title_bar_colors(colors); });
}

void DesktopShell::evaluate_script(const std::string& script) {
  with_window([this, script] { page_->evaluate(script); });
}

// The page is not told to save, but work already under way still gets its two seconds.
void DesktopShell::exit_program(int code) { end_when_settled(code, PageSave::skip); }

// The updater's exit loses no more than a close does: a session change still waiting in the page
// is saved before the installer takes over.
void DesktopShell::end_program(int code) { end_when_settled(code, PageSave::first); }

// `closing_` is read and set inside the posted task, which keeps it on the main thread. A later
// request is ignored along with its code: after exit_program(3), an exit_program(0) still ends
// with 3.
void DesktopShell::end_when_settled(int code, PageSave page_save) {
  post_to_main([this, alive = std::weak_ptr<bool>(alive_), code, page_save] {
    auto flag = alive.lock();
    if (!flag || !*flag || closing_) return;
    closing_ = true;
    if (page_save == PageSave::first) emit_event("window:closing", nullptr);
    finish_when_settled(code, kCloseWaitTicks);
  });
}

}  // namespace velmora
