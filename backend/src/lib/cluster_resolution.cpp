#include "lib/cluster_resolution.h"

#include "discovery/tool_path.h"
#include "lib/app_state.h"
#include "store/cluster_profiles.h"

namespace velmora {

std::optional<Json> lookup_cluster(AppState& state, const std::string& cluster_id) {
  auto store = state.settings_store.lock();
  return get_cluster(*store, cluster_id);
}

std::optional<ResolvedCluster> resolve_cluster(AppState& state, const std::string& cluster_id) {
  std::optional<Json> profile = lookup_cluster(state, cluster_id);
  if (!profile) return std::nullopt;
  Json tool_paths = get_tool_paths(state);
  ResolvedCluster resolved{cluster_host(*profile), std::move(*profile)};
  resolved.profile["cli"] = resolve_tool_path(tool_paths, cluster_tool(resolved.profile), resolved.host);
  return resolved;
}

ClusterResolver make_cluster_resolver(std::weak_ptr<AppState> state, std::string cluster_id) {
  return [state = std::move(state), cluster_id = std::move(cluster_id)]() -> std::optional<ResolvedCluster> {
    auto alive = state.lock();
    if (!alive) return std::nullopt;
    return resolve_cluster(*alive, cluster_id);
  };
}

ClusterSubscription watch_cluster(AppState& state, const std::string& cluster_id) {
  return state.cluster_signals.watch(cluster_id);
}

void signal_cluster_change(AppState& state, const std::string& cluster_id) { state.cluster_signals.raise(cluster_id); }

}  // namespace velmora
