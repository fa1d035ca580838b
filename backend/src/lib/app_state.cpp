#include "lib/app_state.h"

#include "platform/process.h"
#include "ssh/connection_threads.h"
#include "store/settings_file.h"
#include "store/settings_view.h"

namespace velmora {

AppState::AppState(std::shared_ptr<IShell> shell_in, Runtime& runtime_in, SettingsStore store)
    : shell(std::move(shell_in)),
      runtime(runtime_in),
      protector(store.protector),
      settings_store(std::move(store)) {}

std::shared_ptr<SshContext> AppState::ssh_context() const {
  std::lock_guard lock(ssh_context_mutex_);
  return ssh_context_;
}

void AppState::set_ssh_context(std::shared_ptr<SshContext> context) {
  std::lock_guard lock(ssh_context_mutex_);
  ssh_context_ = std::move(context);
}

Json get_tool_paths(AppState& state) {
  auto store = state.settings_store.lock();
  const Json* tools = find_member(store->document, "tools");
  return tools != nullptr ? *tools : Json::object();
}

Task<void> prepare_secret_protection(AppState& state, AbsentKey absent) {
  auto prepare = [protector = state.protector, absent] { protector->prepare(absent); };
  co_await run_blocking(state.runtime.blocking_pool(), std::move(prepare));
}

Task<Json> get_settings_view(AppState& state) {
  co_await prepare_secret_protection(state, AbsentKey::leave);
  auto store = state.settings_store.lock();
  co_return build_settings_view(*store);
}

Task<Status> change_settings(AppState& state, SettingsChange change, AbsentKey absent) {
  co_await prepare_secret_protection(state, absent);
  auto one_at_a_time = co_await state.settings_changes.lock();
  SettingsStore draft = *state.settings_store.lock();
  change(draft);
  // Writing and syncing may take long on a slow disk: never on the workers, never under the lock.
  auto write = [&draft] { return save_settings(draft); };
  Status saved = co_await run_blocking(state.runtime.blocking_pool(), std::move(write));
  auto store = state.settings_store.lock();
  if (saved) {
    *store = std::move(draft);
  } else {
    store->file = std::move(draft.file);  // what the attempt learnt of the disk (a copy kept aside) holds
  }
  co_return saved;
}

void stop_all_sources(AppState& state) { state.running_sources.stop_all(); }

void drop_all_prompts(AppState& state) { state.pending_prompts.drop_all(); }

void on_page_unloaded(AppState& state) {
  stop_all_sources(state);
  drop_all_prompts(state);
}

void finish_background_work(AppState& state) {
  // Past the remote clean-up's own bound of 10 s, so only a stuck task is given up on.
  constexpr auto kSourceEndBound = std::chrono::seconds(12);
  stop_all_sources(state);
  state.runtime.wait_for_awaited_tasks(kSourceEndBound);
  // Sessions end with the process, but no connection thread may still be sending while the
  // exit handlers tear down the crypto library under it.
  constexpr auto kConnectionEndBound = std::chrono::seconds(3);
  end_connection_threads(kConnectionEndBound);
  end_child_groups();
}

}  // namespace velmora
