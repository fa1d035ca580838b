/*
 * Finds which container to read for one named pod or for each pod a selector picks. Both look-ups
 * build their words, run the tool through get_pods, and parse the JSON it prints under size
 * limits. The choice itself is made by default_container in both cases, so a pod gets the same
 * answer either way.
 */
#include "discovery/default_container.h"

#include "base/json_fields.h"
#include "discovery/cli_command.h"
#include "discovery/cluster_args.h"
#include "discovery/cluster_run.h"
#include "discovery/kube_names.h"

namespace velmora {
namespace {

constexpr JsonLimits kPodLimits{128, std::size_t(8) << 20};
constexpr JsonLimits kPodListLimits{256, std::size_t(64) << 20};

// Gives nothing when the metadata, the annotations or the entry itself is absent.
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
    // Entries without a readable name are skipped, as the log command could not name them.
    if (auto name = get_str_field(container, "name")) names.push_back(*name);
  }
  if (names.empty()) return std::nullopt;
  if (auto chosen = named_by_annotation(pod)) {
    // The annotation counts only when it names one of the listed containers. With "app" and
    // "sidecar", the annotation "sidecar" wins, while "gone" falls back to "app".
    if (std::find(names.begin(), names.end(), *chosen) != names.end()) return chosen;
  }
  return names.front();
}

namespace {

// `get pod…` with the profile's tool on `host`: its standard output.
Task<Result<std::string>> get_pods(std::shared_ptr<SshContext> ssh, std::string host, ClusterProfile profile,
                                   std::vector<std::string> words) {
  // This handle must live until the command has finished, because the arguments name its file.
  // Being a local of the coroutine, it lasts through the await at the end.
  auto kubeconfig = co_await make_cluster_kubeconfig(ssh, host, profile);
  if (!kubeconfig) co_return std::move(kubeconfig).error();
  auto args = cluster_cli_args(profile, *kubeconfig ? (*kubeconfig)->path() : "");
  if (!args) co_return std::move(args).error();
  // The program is taken from the profile as it stands, so the profile must have been resolved
  // before the call.
  std::vector<std::string> argv{profile.program};
  argv.insert(argv.end(), args->begin(), args->end());
  argv.insert(argv.end(), words.begin(), words.end());
  co_return co_await run_cli_command(std::move(ssh), std::move(host), std::move(argv), CommandPrefix::apply);
}

std::vector<std::string> with_namespace(std::vector<std::string> words, const std::string& ns) {
  // Without a namespace the option is left out, and the tool uses the one its context sets.
  if (!ns.empty()) words.insert(words.end(), {"-n", ns});
  return words;
}

}  // namespace

Task<Result<std::string>> find_default_container(std::shared_ptr<SshContext> ssh, std::string host,
                                                 ClusterProfile profile, std::string ns, std::string pod) {
  auto words = with_namespace({"get", "pod"}, ns);
  // The pod name goes last, behind "--", so one that begins with a dash is not taken as an option.
  words.insert(words.end(), {"-o", "json", "--", pod});
  auto output = co_await get_pods(std::move(ssh), std::move(host), std::move(profile), std::move(words));
  if (!output) co_return std::move(output).error();
  auto parsed = parse_json(*output, kPodLimits);
  if (!parsed) co_return Error("Unexpected output from the pod look-up: " + parsed.error().chain().front());
  auto chosen = default_container(*parsed);
  // This also covers a document with no containers array, or one where no container has a name.
  if (!chosen) co_return Error("Pod " + pod + " has no containers");
  co_return std::move(*chosen);
}

Result<std::vector<PodContainer>> default_containers_of(std::string_view pod_list) {
  auto parsed = parse_json(pod_list, kPodListLimits);
  if (!parsed) return Error("Unexpected output from the pod listing: " + parsed.error().chain().front());
  std::vector<PodContainer> pods;
  const Json* items = find_member(*parsed, "items");
  // Valid JSON without an items array counts as an empty list, not as an error; only text that
  // fails to parse is one.
  if (!items || !items->is_array()) return pods;
  for (const auto& item : *items) {
    const Json* metadata = find_member(item, "metadata");
    auto name = metadata ? get_str_field(*metadata, "name") : std::nullopt;
    auto container = default_container(item);
    // One unusable pod does not spoil the list: it is dropped and the rest keep their order.
    if (name && is_dns1123_name(*name) && container) pods.push_back({std::move(*name), std::move(*container)});
  }
  return pods;
}

Task<Result<std::vector<PodContainer>>> find_selected_containers(std::shared_ptr<SshContext> ssh, std::string host,
                                                                 ClusterProfile profile, std::string ns,
                                                                 std::string selector) {
  auto words = with_namespace({"get", "pods"}, ns);
  // The selector stands right after "-l", so it is read as that option's value. An empty match
  // therefore reaches the caller as a successful empty list.
  words.insert(words.end(), {"-l", selector, "-o", "json"});
  auto output = co_await get_pods(std::move(ssh), std::move(host), std::move(profile), std::move(words));
  if (!output) co_return std::move(output).error();
  co_return default_containers_of(*output);
}

}  // namespace velmora
