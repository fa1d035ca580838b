/*
 * Turns the page's positional arguments into discovery calls and hands back their result or error.
 * Docker and context lookups take the host straight from the arguments. Namespace and pod lookups
 * go through find_cluster first, which turns a saved cluster id into a prepared cluster, and an
 * error there ends the call before discovery starts.
 */
#include "lib/discovery_channels.h"

#include "discovery/cluster_command.h"
#include "discovery/pickers.h"
#include "lib/cluster_resolution.h"

namespace velmora {
namespace {

Task<Result<Json>> docker(CallContext& call) {
  // A missing or non-text argument doesn't fail here: it reaches discovery as "".
  std::string host = call.arg_string(0);
  co_return co_await discover_docker(call.ssh, call.tool_paths, std::move(host));
}

Task<Result<Json>> contexts(CallContext& call) {
  std::string host = call.arg_string(0);
  std::string cli = call.arg_string(1);
  std::string kubeconfig = call.arg_string(2);
  co_return co_await discover_contexts(call.ssh, call.tool_paths, std::move(host), std::move(cli),
                                       std::move(kubeconfig));
}

// Holds both halves by value, so they stay alive in the handler's frame while discovery, which is
// handed `prepared`, is awaited.
struct FoundCluster {
  ClusterProfile profile;
  PreparedCluster prepared;
};

// The cluster named by argument 0, ready to run its tool.
Task<Result<FoundCluster>> find_cluster(CallContext& call) {
  std::string cluster_id = call.arg_string(0);
  auto profile = co_await lookup_cluster(*call.state, std::move(cluster_id));
  if (!profile) co_return Error("Unknown cluster");
  auto prepared = co_await prepare_cluster(call.ssh, *profile, call.tool_paths);
  // Unlike an unknown id, a failed preparation keeps its own error text.
  if (!prepared) co_return std::move(prepared).error();
  co_return FoundCluster{std::move(*profile), std::move(*prepared)};
}

Task<Result<Json>> namespaces(CallContext& call) {
  auto cluster = co_await find_cluster(call);
  if (!cluster) co_return std::move(cluster).error();
  // The tool comes from the stored profile, so the page can't choose it per call.
  std::string tool = tool_name(cluster->profile.tool);
  co_return co_await discover_namespaces(cluster->prepared, std::move(tool));
}

Task<Result<Json>> pods(CallContext& call) {
  auto cluster = co_await find_cluster(call);
  if (!cluster) co_return std::move(cluster).error();
  std::string ns = call.arg_string(1);
  co_return co_await discover_pods(cluster->prepared, std::move(ns));
}

}  // namespace

std::vector<ChannelRow> discovery_channel_rows() {
  return {
      {"discover:docker", docker},
      {"discover:contexts", contexts},
      {"discover:namespaces", namespaces},
      {"discover:pods", pods},
  };
}

}  // namespace velmora
