/*
 * Builds the argument list that makes docker, or a cluster's command line program, print a log.
 * The source kind picks the builder; each adds the follow flag, then where to start, then the
 * timestamps, and the container or pod last. A resume time replaces the user's tail and since, so
 * that a reconnect neither repeats nor skips by them.
 */
#include "sources/log_command.h"

#include "discovery/cluster_args.h"
#include "discovery/kube_names.h"

namespace velmora {
namespace {

using Argv = std::vector<std::string>;

// Following container "web" with tail 100 and since "5m" gives: docker logs -f --tail 100 --since
// 5m -- web. A missing or negative tail becomes "all".
Argv docker_command(const SourceSpec& spec, const LogCommandInputs& inputs) {
  Argv argv{inputs.docker_path.value_or("docker"), "logs"};
  if (spec.follow) argv.push_back("-f");
  if (inputs.resume_time) {
    argv.insert(argv.end(), {"--since", *inputs.resume_time});
  } else {
    argv.push_back("--tail");
    argv.push_back(spec.tail && *spec.tail >= 0 ? std::to_string(*spec.tail) : "all");
    if (spec.since) argv.insert(argv.end(), {"--since", *spec.since});
  }
  if (inputs.stamp_lines || spec.timestamps) argv.push_back("-t");
  argv.push_back("--");
  argv.push_back(spec.container.value_or(""));
  return argv;
}

// A selector without a chosen pod reads all matching pods in one command. Otherwise one pod is
// named, and its name must pass the DNS-1123 check first. A container chosen for that pod wins
// over the source's own.
Status append_pod_selection(Argv& argv, const SourceSpec& spec, const std::optional<OnePod>& one_pod) {
  auto container = one_pod && one_pod->container ? one_pod->container : spec.container;
  if (spec.selector && !one_pod) {
    argv.insert(argv.end(), {"-l", *spec.selector, "--prefix", "--max-log-requests=50"});
    if (spec.all_containers) argv.push_back("--all-containers");
    else if (container) argv.insert(argv.end(), {"-c", *container});
    return {};
  }
  std::string pod = one_pod ? one_pod->name : spec.pod.value_or("");
  if (!is_dns1123_name(pod)) return Error("Not a valid pod name: \"" + pod + "\"");
  if (spec.all_containers) {
    // Lines of several containers are mixed here, so the prefix is added even if the user did not
    // ask for it.
    argv.insert(argv.end(), {"--all-containers", "--prefix"});
  } else {
    if (container) argv.insert(argv.end(), {"-c", *container});
    if (spec.prefix || one_pod) argv.push_back("--prefix");
  }
  argv.insert(argv.end(), {"--", pod});
  return {};
}

Result<Argv> pod_command(const SourceSpec& spec, const LogCommandInputs& inputs) {
  const ClusterProfile profile = inputs.cluster_profile.value_or(ClusterProfile());
  Argv argv{profile.program};
  auto profile_args = cluster_cli_args(profile, inputs.private_kubeconfig_path);
  if (!profile_args) return profile_args.error();
  argv.insert(argv.end(), profile_args->begin(), profile_args->end());
  argv.push_back("logs");
  if (spec.follow) argv.push_back("-f");
  if (spec.pod_namespace) argv.insert(argv.end(), {"-n", *spec.pod_namespace});
  if (inputs.resume_time) {
    argv.push_back("--since-time=" + *inputs.resume_time);
  } else if (inputs.one_pod && inputs.one_pod->history == PodHistory::whole) {
    // The user's tail and since are both left out: with a tail of 200, a pod that joined later is
    // still read from its beginning.
    argv.push_back("--tail=-1");
  } else {
    argv.push_back("--tail=" + std::to_string(spec.tail.value_or(-1)));
    if (spec.since) argv.push_back("--since=" + *spec.since);
  }
  if (spec.previous) argv.push_back("--previous");
  if (inputs.stamp_lines || spec.timestamps) argv.push_back("--timestamps");
  if (auto selected = append_pod_selection(argv, spec, inputs.one_pod); !selected) return selected.error();
  return argv;
}

}  // namespace

Result<std::vector<std::string>> build_log_command(const SourceSpec& spec, const LogCommandInputs& inputs) {
  if (spec.kind == SourceKind::docker) return docker_command(spec, inputs);
  if (spec.kind == SourceKind::k8s) return pod_command(spec, inputs);
  return Argv{};
}

}  // namespace velmora
