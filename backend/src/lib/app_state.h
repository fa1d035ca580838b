#pragma once
// The one application state and its setup. Every part of the back end reaches the application
// through it: command handlers hold a counted reference for one call, the SSH layer reaches it
// through the host bridge, pod sources through their cluster resolver (both weak).
//
// Thread-safety: any thread; each changing field has its own short lock.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/guarded.h"
#include "base/json.h"
#include "base/runtime.h"
#include "lib/prompts.h"
#include "lib/shell.h"
#include "sources/source_registry.h"
#include "ssh/ssh_context.h"
#include "store/cluster_signals.h"
#include "store/secret_protector.h"
#include "store/settings_store.h"

namespace velmora {

class AppState {
 public:
  AppState(std::shared_ptr<IShell> shell, Runtime& runtime, SettingsStore store);

  std::shared_ptr<IShell> const shell;  // the host: events, dialogs, window
  Runtime& runtime;
  std::shared_ptr<SecretProtector> const protector;  // also reachable from the store
  Guarded<SettingsStore> settings_store;
  PendingPrompts pending_prompts;
  SourceRegistry running_sources;
  ClusterSignals cluster_signals;

  // Filled by setup_app before anybody else sees the state, never emptied.
  std::shared_ptr<SshContext> ssh_context() const;
  void set_ssh_context(std::shared_ptr<SshContext> context);

 private:
  mutable std::mutex ssh_context_mutex_;
  std::shared_ptr<SshContext> ssh_context_;
};

struct SetupOptions {
  // Where the master key of stored secrets lives; by default the user's keyring.
  std::function<std::unique_ptr<MasterKeySource>()> make_key_source;
  // Starts the development script named by VELMORA_DEVSCRIPT (the desktop shell has one).
  std::function<void(std::shared_ptr<AppState>, std::string script_path)> start_dev_script;
};

// Finds settings.json in the shell's data folder ("." when there is none), loads it tolerantly
// and builds the state with its bridge and SSH context. Never fails; writes nothing.
std::shared_ptr<AppState> setup_app(std::shared_ptr<IShell> shell, Runtime& runtime, SetupOptions options = {});

// A copy of the `tools` settings ({} when missing). Takes the settings lock.
Json get_tool_paths(AppState& state);

// The settings view after the keyring lookup (which never runs under the settings lock).
Task<Json> get_settings_view(AppState& state);

// Waits, on the blocking pool, until the keyring was asked for the master key (and, with
// `create_key`, until a key exists when the keyring can hold one).
Task<void> prepare_secret_protection(AppState& state, bool create_key);

void stop_all_sources(AppState& state);
void drop_all_prompts(AppState& state);

// What the page going away means (reload, web process gone, window closed): every source
// stops and every pending question is answered with null.
void on_page_unloaded(AppState& state);

// The program's end, once the page is gone and calls had their time: every source is stopped and
// awaited with its clean-up (a private kubeconfig on an SSH host has a bound of its own), then
// every child process group still there ends. Bounded; the runtime may go once it returns.
void finish_background_work(AppState& state);

}  // namespace velmora
