/*
 * Builds the full command start for a cluster: the resolved program first, then the profile's
 * arguments, so callers can append their own words. A profile that cluster_cli_args refuses
 * returns that error before a tool path is resolved.
 */
#include "discovery/cluster_command.h"

#include "discovery/cluster_args.h"
#include "discovery/tool_path.h"

namespace velmora {

Result<ClusterCommand> build_cluster_command(const ClusterProfile& profile, const Json& tool_paths,
                                             const std::string& private_kubeconfig_path) {
  ClusterCommand command{profile.host, {}};
  auto args = cluster_cli_args(profile, private_kubeconfig_path);
  if (!args) return std::move(args).error();
  command.argv.push_back(resolve_tool_path(tool_paths, tool_name(profile.tool), command.host));
  command.argv.insert(command.argv.end(), args->begin(), args->end());
  return command;
}

}  // namespace velmora
