#pragma once
// How to run a cluster's tool: on which host, with which program and arguments.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/runtime.h"
#include "store/cluster_profiles.h"

namespace velmora {

struct ClusterCommand {
  std::string host;               // "local" or an SSH profile id
  std::vector<std::string> argv;  // the program, then the profile's own arguments
};

// `private_kubeconfig_path` is used only for a profile that carries a token.
Result<ClusterCommand> build_cluster_command(const ClusterProfile& profile, const Json& tool_paths,
                                             const std::string& private_kubeconfig_path);

// A cluster as a pod source needs it at the start of every attempt: the profile with its
// `program` resolved. Looks the cluster up afresh on every call; nothing once it or the
// application is gone.
using ClusterResolver = std::function<Task<std::optional<ClusterProfile>>()>;

}  // namespace velmora
