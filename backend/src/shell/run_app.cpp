/*
 * Starts the program and takes it down again. The order is fixed: GTK is initialised, the embedded
 * host script is inflated, the sandbox is probed, the shell is built, and the command table is
 * wired to it through hooks before the page starts. Once the GTK loop returns, the state is
 * unloaded, background work is finished and the runtime is shut down, while the shell still exists
 * to give the exit code.
 */
#include "shell/run_app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "base/runtime.h"
#include "lib/app_setup.h"
#include "lib/app_state.h"
#include "lib/channel_table.h"
#include "lib/command_table.h"
#include "shell/desktop_shell.h"
#include "shell/main_thread.h"
#include "shell/sandbox_probe.h"

namespace velmora {

extern const AssetTable page_assets;
extern const AssetTable shell_resources;

namespace {

constexpr int kStartupFailureCode = 101;

// A missing asset and one that fails to inflate both give an empty string, so neither stops the
// start here.
std::string resource_text(const char* key) {
  const EmbeddedAsset* asset = find_asset(shell_resources, key);
  if (!asset) return {};
  auto text = inflate_asset(*asset);
  return text ? std::move(*text) : std::string();
}

bool automation_requested() {
  const char* value = std::getenv("VELMORA_AUTOMATION");
  return value && std::string(value) == "1";
}

// Probed before the web context exists: the sandbox can only be chosen before the first page.
bool sandbox_usable() {
  Status probe = probe_web_sandbox();
  if (!probe) std::fprintf(stderr, "WebKit sandbox unavailable: %s\n", probe.error().text().c_str());
  return probe.ok();
}

// GLib runs this from the main loop, not inside the signal handler, so it may call into the shell.
// The source stays installed, which keeps its id valid for g_source_remove after the loop.
gboolean on_stop_signal(gpointer shell) {
  static_cast<DesktopShell*>(shell)->request_close();
  return G_SOURCE_CONTINUE;
}

DesktopShellOptions shell_options(const std::string& host_script) {
  DesktopShellOptions options;
  // The options keep only the pointer from c_str(), so the caller's string must outlive their use.
  options.web = WebViewOptions{&page_assets, host_script.c_str(), sandbox_usable(), automation_requested()};
  options.window_state_path = default_data_folder().value_or(".") + "/" + kWindowStateFileName;
  options.small_icon_png = resource_text("/32x32.png");
  options.large_icon_png = resource_text("/128x128.png");
  return options;
}

int run_window() {
  const std::string host_script = resource_text("/host_script.js");
  Runtime runtime;
  auto shell = std::make_shared<DesktopShell>(shell_options(host_script));

  SetupOptions setup;
  setup.start_dev_script = [shell, &runtime](std::shared_ptr<AppState>, std::string path) {
    runtime.spawn(run_dev_script(*shell, std::move(path)));
  };
  std::shared_ptr<AppState> state = setup_app(shell, runtime, std::move(setup));
  auto commands = std::make_shared<CommandTable>(state, product_channel_table());

  AppHooks hooks;
  hooks.handle_invoke = [commands](std::string_view cmd, Json args, std::unique_ptr<Invocation>& invocation) {
    return commands->handle_invoke(cmd, std::move(args), invocation);
  };
  hooks.page_gone = [state] { on_page_unloaded(*state); };

  const guint term = g_unix_signal_add(SIGTERM, on_stop_signal, shell.get());
  const guint interrupt = g_unix_signal_add(SIGINT, on_stop_signal, shell.get());
  shell->start(std::move(hooks));
  gtk_main();
  // The sources hold a bare shell pointer, so they go before the shell can be released.
  g_source_remove(term);
  g_source_remove(interrupt);
  on_page_unloaded(*state);
  finish_background_work(*state);
  runtime.shutdown();
  return shell->exit_code();
}

}  // namespace

int run_app() {
  mark_main_thread();
  try {
    if (!gtk_init_check(nullptr, nullptr)) {
      std::fprintf(stderr, "error while running Velmora: cannot open the display\n");
      return kStartupFailureCode;
    }
    return run_window();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error while running Velmora: %s\n", e.what());
    return kStartupFailureCode;
  }
}

}  // namespace velmora
