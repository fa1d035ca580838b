#include "discovery/cluster_command.h"

#include "base/json_fields.h"
#include "discovery/cluster_args.h"
#include "discovery/tool_path.h"

namespace velmora {

std::string cluster_tool(const Json& profile) {
  return get_str_field(profile, "cli") == "kubectl" ? "kubectl" : "oc";
}

std::string cluster_host(const Json& profile) { return get_str_field(profile, "via").value_or("local"); }

Result<ClusterCommand> build_cluster_command(const Json& profile, const Json& tool_paths,
                                             const std::string& private_kubeconfig_path) {
  ClusterCommand command{cluster_host(profile), {}};
  auto args = cluster_cli_args(profile, private_kubeconfig_path);
  if (!args) return std::move(args).error();
  command.argv.push_back(resolve_tool_path(tool_paths, cluster_tool(profile), command.host));
  command.argv.insert(command.argv.end(), args->begin(), args->end());
  return command;
}

}  // namespace velmora
