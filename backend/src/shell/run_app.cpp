#include "shell/run_app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "base/runtime.h"
#include "shell/desktop_shell.h"
#include "shell/main_thread.h"
#include "shell/sandbox_probe.h"

namespace velmora {

extern const AssetTable page_assets;
extern const AssetTable shell_resources;

namespace {

constexpr int startup_failure_code = 101;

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

bool sandbox_usable() {
  Status probe = probe_web_sandbox();
  if (!probe) std::fprintf(stderr, "WebKit sandbox unavailable: %s\n", probe.error().text().c_str());
  return probe.ok();
}

std::string data_folder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base = config && config[0] == '/' ? config : std::string(g_get_home_dir()) + "/.config";
  return base + "/com.velmora.app";
}

gboolean on_stop_signal(gpointer shell) {
  static_cast<DesktopShell*>(shell)->request_close();
  return G_SOURCE_CONTINUE;
}

int run_window(const std::string& host_script) {
  DesktopShellOptions options;
  options.web = WebViewOptions{&page_assets, host_script.c_str(), sandbox_usable(), automation_requested()};
  options.window_state_path = data_folder() + "/" + window_state_file_name;
  options.small_icon_png = resource_text("/32x32.png");
  options.large_icon_png = resource_text("/128x128.png");

  Runtime runtime;
  AppHooks hooks;
  DesktopShell shell(options, std::move(hooks));
  const guint term = g_unix_signal_add(SIGTERM, on_stop_signal, &shell);
  const guint interrupt = g_unix_signal_add(SIGINT, on_stop_signal, &shell);
  shell.start();
  gtk_main();
  g_source_remove(term);
  g_source_remove(interrupt);
  runtime.shutdown();
  return shell.exit_code();
}

}  // namespace

int run_app() {
  mark_main_thread();
  try {
    if (!gtk_init_check(nullptr, nullptr)) {
      std::fprintf(stderr, "error while running Velmora: cannot open the display\n");
      return startup_failure_code;
    }
    return run_window(resource_text("/host_script.js"));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error while running Velmora: %s\n", e.what());
    return startup_failure_code;
  }
}

}  // namespace velmora
