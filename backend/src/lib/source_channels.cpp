#include "lib/source_channels.h"

#include "discovery/tool_path.h"
#include "lib/app_state.h"
#include "lib/cluster_resolution.h"
#include "lines/batch_json.h"
#include "sources/source_registry.h"

namespace velmora {
namespace {

// Pod sources run against their cluster profile, looked up again at every attempt. Nothing for
// an unknown cluster.
Task<std::optional<SourceEnv>> cluster_env(CallContext& call, std::string cluster_id) {
  auto resolved = co_await resolve_cluster(*call.state, cluster_id);
  if (!resolved) co_return std::nullopt;
  SourceEnv env;
  env.host = resolved->host;
  env.cluster_profile = std::move(*resolved);
  std::weak_ptr<AppState> weak = call.state;
  env.cluster_resolver = make_cluster_resolver(weak, cluster_id);
  env.watch_cluster_changes = [weak, cluster_id]() -> std::optional<ClusterSubscription> {
    auto state = weak.lock();
    if (!state) return std::nullopt;
    return watch_cluster(*state, cluster_id);
  };
  co_return env;
}

// Where the source runs: a pod source on its cluster's host, any other on its own. Nothing for a
// pod source whose cluster is unknown.
Task<std::optional<SourceEnv>> source_env(CallContext& call, const SourceSpec& spec) {
  SourceEnv env;
  if (spec.kind == SourceKind::k8s) {
    auto found = co_await cluster_env(call, spec.cluster_id.value_or(""));
    if (!found) co_return std::nullopt;
    env = std::move(*found);
  } else {
    env.host = spec.host;
  }
  if (env.host == "local") env.docker_path = resolve_tool_path(call.tool_paths, "docker", env.host);
  env.ssh = call.ssh;
  env.watch_ssh_host = [weak = std::weak_ptr<AppState>(call.state)](const std::string& host) -> std::optional<ClusterSubscription> {
    auto state = weak.lock();
    if (!state) return std::nullopt;
    return state->ssh_host_signals.watch(host);
  };
  co_return env;
}

Task<Result<Json>> start(CallContext& call) {
  Json page_spec = call.arg_value(0);
  std::string id = read_source_id(page_spec);
  auto spec = read_source_spec(page_spec);
  // Settings that cannot run are started all the same: the source then says why, under its id.
  std::optional<SourceEnv> env = SourceEnv{};
  if (spec) env = co_await source_env(call, *spec);
  if (!env) {
    call.state->shell->emit_json_event(
        "src:status", source_status_json(id, "error", "Unknown OpenShift cluster profile"), {});
    co_return Json(nullptr);
  }
  SourceHost host{call.state->runtime.executor(), call.state->shell};
  start_source(call.state->running_sources, host, id, std::move(spec), std::move(*env));
  co_return Json(nullptr);
}

Task<Result<Json>> stop(CallContext& call) {
  stop_source(call.state->running_sources, call.arg_string(0));
  co_return Json(nullptr);
}

}  // namespace

std::vector<ChannelRow> source_channel_rows() {
  return {
      {"src:start", start},
      {"src:stop", stop},
  };
}

}  // namespace velmora
