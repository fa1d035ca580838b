#pragma once
// The GTK desktop host of the back end: the window "main" with its web view, the page bridge,
// the event queue, file drops and dialogs, and the ways the program ends.
//
// Construction, destruction and the private parts: main thread. The IShell methods: any thread.

#include <memory>
#include <string>

#include "lib/shell.h"
#include "shell/dev_script.h"
#include "shell/file_drops.h"
#include "shell/main_window.h"
#include "shell/page_bridge.h"
#include "shell/page_events.h"
#include "shell/web_view.h"

namespace velmora {

// What the shell needs of the application behind it.
struct AppHooks {
  // The command table.
  InvokeHandler handle_invoke;
  // The page that started sources and asked questions is gone: stop them, answer them with null.
  std::function<void()> page_gone;
};

struct DesktopShellOptions {
  WebViewOptions web;
  std::string window_state_path;
  std::string small_icon_png;
  std::string large_icon_png;
};

class DesktopShell final : public IShell, public DevScriptHost {
 public:
  explicit DesktopShell(const DesktopShellOptions& options);
  ~DesktopShell() override;

  // Shows the window and loads the page; the page's invocations go to `hooks` from then on.
  void start(AppHooks hooks);
  // The exit code once the window is gone: 0 after a close, else what exit_program asked for.
  int exit_code() const { return exit_code_; }
  // SIGTERM, SIGINT and the close button: let the page save its session, then close.
  void request_close();

  void emit_json_event(std::string_view name, std::string payload, Delivered delivered) override;
  void emit_lines(LinesBatch batch, Delivered delivered) override;
  Task<std::vector<std::string>> pick_files(OpenDialogRequest request) override;
  Task<std::optional<std::string>> pick_save_path(std::string default_name, std::string filter_name,
                                                  std::string extension) override;
  void toggle_devtools() override;
  void set_title_bar_colors(const TitleBarColors& colors) override;
  void evaluate_script(const std::string& script) override;
  void exit_program(int code) override;
  void end_program(int exit_code) override;
  bool page_loaded() const override { return page_->page_loaded(); }

 private:
  bool route_invocation(std::string_view cmd, Json args, std::unique_ptr<Invocation>& invocation);
  void page_gone();
  // Lets calls, events and scripts under way finish (at most 2 s), then ends with `code`.
  void finish_when_settled(int code, int ticks_left);
  // Ends with `code` once settled, on the main thread; with `PageSave::first`, the page first
  // hears "window:closing", as at a close.
  enum class PageSave { skip, first };
  void end_when_settled(int code, PageSave page_save);
  void finish(int code);
  // Runs `work` on the main thread while the window exists.
  void with_window(std::function<void()> work);

  AppHooks hooks_;
  std::unique_ptr<PageView> page_;
  std::unique_ptr<PageBridge> bridge_;
  PageEvents events_;
  std::unique_ptr<FileDrops> drops_;
  std::unique_ptr<MainWindow> window_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool closing_ = false;
  int exit_code_ = 0;
};

}  // namespace velmora
