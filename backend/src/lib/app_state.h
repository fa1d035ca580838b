#pragma once
// The one application state. Every part of the back end reaches the application through it:
// command handlers hold a counted reference for one call, the SSH layer reaches it through the
// host bridge, pod sources through their cluster resolver (both weak).
//
// Thread-safety: any thread; each changing field has its own short lock.

#include <functional>
#include <map>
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
  // Taken by every change of the settings for its whole run (see change_settings).
  AsyncMutex settings_changes;
  // "host:port" -> fingerprint of host keys the user accepted while their save failed: trusted
  // for this run only, never written.
  Guarded<std::map<std::string, std::string>> unsaved_known_hosts;
  PendingPrompts pending_prompts;
  SourceRegistry running_sources;
  ClusterSignals cluster_signals;
  // The same kind of signals, by SSH profile id: raised when the profile is saved or deleted and
  // when a host key of its host is trusted, so its sources waiting to connect again go at once.
  ClusterSignals ssh_host_signals;

  // Filled by setup_app (app_setup.h) before anybody else sees the state, never emptied.
  std::shared_ptr<SshContext> ssh_context() const;
  void set_ssh_context(std::shared_ptr<SshContext> context);

 private:
  mutable std::mutex ssh_context_mutex_;
  std::shared_ptr<SshContext> ssh_context_;
};

// A copy of the `tools` settings ({} when missing). Takes the settings lock.
Json get_tool_paths(AppState& state);

// The settings view after the keyring lookup (which never runs under the settings lock).
Task<Json> get_settings_view(AppState& state);

// Waits, on the blocking pool, until the keyring was asked for the master key (and, with
// `AbsentKey::create`, until a key exists when the keyring can hold one).
Task<void> prepare_secret_protection(AppState& state, AbsentKey absent);

// One change of the settings: applied to a copy of the store, never to the store itself.
using SettingsChange = std::function<void(SettingsStore&)>;

// Changes the settings one change at a time: after the keyring was asked (with `AbsentKey::create`,
// until a key exists when the keyring can hold one), `change` edits a copy of the store, the
// copy is written on the blocking pool, and only once that write succeeded does it become the
// settings in memory. A failed save ("Couldn't save <path>: <cause>") changes nothing, so memory,
// disk and page agree and a retry does the same thing once.
Task<Status> change_settings(AppState& state, SettingsChange change, AbsentKey absent = AbsentKey::leave);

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
