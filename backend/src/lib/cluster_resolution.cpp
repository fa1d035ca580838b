/*
 * Turns a cluster id into a profile ready to use, and carries change signals from logins to
 * waiting sources. A resolver is a closure over a weak state and an id; each use starts a task
 * that holds the state strongly until the profile is looked up and its program filled in. Watching
 * and signalling meet in the state's one set of cluster signals, keyed by cluster id.
 */
#include "lib/cluster_resolution.h"

#include "discovery/tool_path.h"
#include "lib/app_state.h"
#include "store/cluster_profiles.h"

namespace velmora {

Task<std::optional<ClusterProfile>> lookup_cluster(AppState& state, std::string cluster_id) {
  co_await prepare_secret_protection(state, AbsentKey::leave);
  auto store = state.settings_store.lock();
  co_return get_cluster(*store, cluster_id);
}

Task<std::optional<ClusterProfile>> resolve_cluster(AppState& state, std::string cluster_id) {
  std::optional<ClusterProfile> profile = co_await lookup_cluster(state, std::move(cluster_id));
  if (!profile) co_return std::nullopt;
  // The lookup has released the settings lock by now, which matters because get_tool_paths takes
  // it again.
  Json tool_paths = get_tool_paths(state);
  profile->program = resolve_tool_path(tool_paths, tool_name(profile->tool), profile->host);
  co_return profile;
}

namespace {

// Takes everything by value: the resolver may be gone before the task ends.
Task<std::optional<ClusterProfile>> resolve_if_alive(std::weak_ptr<AppState> state, std::string cluster_id) {
  auto alive = state.lock();
  if (!alive) co_return std::nullopt;
  co_return co_await resolve_cluster(*alive, std::move(cluster_id));
}

}  // namespace

ClusterResolver make_cluster_resolver(std::weak_ptr<AppState> state, std::string cluster_id) {
  return [state = std::move(state), cluster_id = std::move(cluster_id)] { return resolve_if_alive(state, cluster_id); };
}

ClusterSubscription watch_cluster(AppState& state, const std::string& cluster_id) {
  return state.cluster_signals.watch(cluster_id);
}

void signal_cluster_change(AppState& state, const std::string& cluster_id) { state.cluster_signals.raise(cluster_id); }

}  // namespace velmora
