#include "discovery/default_container.h"

#include "base/json_fields.h"
#include "discovery/cli_command.h"
#include "discovery/cluster_args.h"
#include "discovery/cluster_run.h"

namespace velmora {
namespace {

constexpr JsonLimits kPodLimits{128, std::size_t(8) << 20};

std::optional<std::string> named_by_annotation(const Json& pod) {
  const Json* metadata = find_member(pod, "metadata");
  const Json* annotations = metadata ? find_member(*metadata, "annotations") : nullptr;
  if (!annotations) return std::nullopt;
  return get_str_field(*annotations, "kubectl.kubernetes.io/default-container");
}

}  // namespace

bool asks_for_container(std::string_view message) {
  return message.find("a container name must be specified for pod") != std::string_view::npos;
}

std::optional<std::string> default_container(const Json& pod) {
  const Json* spec = find_member(pod, "spec");
  const Json* containers = spec ? find_member(*spec, "containers") : nullptr;
  if (!containers || !containers->is_array()) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& container : *containers) {
    if (auto name = get_str_field(container, "name")) names.push_back(*name);
  }
  if (names.empty()) return std::nullopt;
  if (auto chosen = named_by_annotation(pod)) {
    if (std::find(names.begin(), names.end(), *chosen) != names.end()) return chosen;
  }
  return names.front();
}

Task<Result<std::string>> find_default_container(std::shared_ptr<SshContext> ssh, std::string host, Json profile,
                                                 std::string ns, std::string pod) {
  auto kubeconfig = co_await make_cluster_kubeconfig(ssh, host, profile);
  if (!kubeconfig) co_return std::move(kubeconfig).error();
  auto args = cluster_cli_args(profile, *kubeconfig ? (*kubeconfig)->path() : "");
  if (!args) co_return std::move(args).error();
  std::vector<std::string> argv{get_str_field(profile, "cli").value_or("oc")};
  argv.insert(argv.end(), args->begin(), args->end());
  argv.insert(argv.end(), {"get", "pod"});
  if (!ns.empty()) argv.insert(argv.end(), {"-n", ns});
  argv.insert(argv.end(), {"-o", "json", "--", pod});
  auto output = co_await run_cli_command(std::move(ssh), std::move(host), std::move(argv), CommandPrefix::apply);
  if (!output) co_return std::move(output).error();
  auto parsed = parse_json(*output, kPodLimits);
  if (!parsed) co_return Error("Unexpected output from the pod look-up: " + parsed.error().chain().front());
  auto chosen = default_container(*parsed);
  if (!chosen) co_return Error("Pod " + pod + " has no containers");
  co_return std::move(*chosen);
}

}  // namespace velmora
