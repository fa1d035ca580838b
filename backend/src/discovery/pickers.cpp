/*
 * Runs the listing commands and shapes what they print into JSON. Containers and contexts take
 * their tool's path from resolve_tool_path and go through run_cli_command, while namespaces and
 * pods go through a PreparedCluster that the caller supplies and must keep alive until the task
 * ends. A failed run comes back as its Error; otherwise the output is parsed, and pods pass a name
 * filter as well.
 */
#include "discovery/pickers.h"

#include <algorithm>

#include "base/text.h"
#include "discovery/cli_command.h"
#include "discovery/docker_ps.h"
#include "discovery/kube_names.h"
#include "discovery/pod_summary.h"
#include "discovery/tool_output.h"
#include "discovery/tool_path.h"

namespace velmora {
namespace {

// Prints the names on one line with spaces between, which is why sorted_names splits at white
// space.
const char* const kNamesPath = "jsonpath={.items[*].metadata.name}";

Json sorted_names(std::string_view output) {
  auto names = split_at_unicode_white_space(output);
  std::stable_sort(names.begin(), names.end());  // std::string compares bytes as unsigned
  return Json(names);
}

// A pod the user picks becomes an argument of the cluster's tool: one whose name could be read as
// an option (or is no pod name at all) is not offered.
Json without_unusable_names(Json pods) {
  Json usable = Json::array();
  for (auto& pod : pods) {
    const Json* name = find_member(pod, "name");
    // The type is tested first because get<std::string>() throws on a JSON null, which a pod
    // without a name carries.
    if (name && name->is_string() && is_dns1123_name(name->get<std::string>())) usable.push_back(std::move(pod));
  }
  return usable;
}

}  // namespace

Task<Result<Json>> discover_docker(std::shared_ptr<SshContext> ssh, Json tool_paths, std::string host) {
  std::vector<std::string> argv{resolve_tool_path(tool_paths, "docker", host), "ps", "-a", "--no-trunc", "--format",
                                "{{json .}}"};
  auto output = co_await run_cli_command(std::move(ssh), host, std::move(argv), CommandPrefix::apply);
  if (!output) co_return std::move(output).error();
  co_return parse_docker_ps(*output);
}

Task<Result<Json>> discover_contexts(std::shared_ptr<SshContext> ssh, Json tool_paths, std::string host,
                                     std::string cli, std::string kubeconfig) {
  if (host.empty()) host = "local";
  std::vector<std::string> argv{resolve_tool_path(tool_paths, cli == "kubectl" ? "kubectl" : "oc", host)};
  if (!kubeconfig.empty()) argv.insert(argv.end(), {"--kubeconfig", kubeconfig});
  argv.insert(argv.end(), {"config", "get-contexts", "-o", "name"});
  auto output = co_await run_cli_command(std::move(ssh), host, std::move(argv), CommandPrefix::apply);
  if (!output) co_return std::move(output).error();
  co_return Json(keep_nonempty_trimmed_lines(*output));
}

Task<Result<Json>> discover_namespaces(const PreparedCluster& cluster, std::string tool) {
  std::vector<std::vector<std::string>> attempts;
  // With oc, a failed projects call falls through to namespaces; an empty but successful answer is
  // final.
  if (tool != "kubectl") attempts.push_back({"get", "projects", "-o", kNamesPath});
  attempts.push_back({"get", "namespaces", "-o", kNamesPath});
  std::optional<Error> last_error;
  for (auto& words : attempts) {
    auto output = co_await cluster.run(std::move(words));
    if (output) co_return sorted_names(*output);
    last_error = std::move(output).error();
  }
  // Set whenever the loop ends, since the namespaces attempt is always in the list; after two
  // failures this is its error, not the one for projects.
  co_return std::move(*last_error);
}

Task<Result<Json>> discover_pods(const PreparedCluster& cluster, std::string ns) {
  // An empty ns still fills the place after -n, so -o is not taken for the namespace.
  std::vector<std::string> words{"get", "pods", "-n", ns, "-o", "json"};
  auto output = co_await cluster.run(std::move(words));
  if (!output) co_return std::move(output).error();
  auto pods = summarize_pod_list(*output);
  if (!pods) co_return pods;
  co_return without_unusable_names(std::move(*pods));
}

}  // namespace velmora
