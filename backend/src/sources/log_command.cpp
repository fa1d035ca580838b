#include "sources/log_command.h"

#include "base/json_fields.h"
#include "discovery/cluster_args.h"
#include "discovery/kube_names.h"
#include "sources/source_decisions.h"

namespace velmora {
namespace {

using Argv = std::vector<std::string>;

void append_text(Argv& argv, const Json& spec, const char* key) {
  argv.push_back(get_str_field(spec, key).value_or(""));
}

Argv docker_command(const Json& spec, const LogCommandInputs& inputs) {
  Argv argv{inputs.docker_path.value_or("docker"), "logs"};
  if (spec_flag(spec, "follow", true)) argv.push_back("-f");
  if (inputs.resume_time) {
    argv.insert(argv.end(), {"--since", *inputs.resume_time});
  } else {
    auto tail = read_int_option(spec, "tail");
    argv.push_back("--tail");
    argv.push_back(tail && *tail >= 0 ? std::to_string(*tail) : "all");
    if (auto since = get_str_field(spec, "since")) argv.insert(argv.end(), {"--since", *since});
  }
  if (inputs.stamp_lines || spec_flag(spec, "timestamps", false)) argv.push_back("-t");
  argv.push_back("--");
  append_text(argv, spec, "container");
  return argv;
}

Status append_pod_selection(Argv& argv, const Json& spec) {
  bool all_containers = spec_flag(spec, "allContainers", false);
  auto container = get_str_field(spec, "container");
  if (auto selector = get_str_field(spec, "selector")) {
    argv.insert(argv.end(), {"-l", *selector, "--prefix", "--max-log-requests=50"});
    if (all_containers) argv.push_back("--all-containers");
    else if (container) argv.insert(argv.end(), {"-c", *container});
    return {};
  }
  std::string pod = get_str_field(spec, "pod").value_or("");
  if (!is_dns1123_name(pod)) return Error("Not a valid pod name: \"" + pod + "\"");
  if (all_containers) {
    argv.insert(argv.end(), {"--all-containers", "--prefix"});
  } else {
    if (container) argv.insert(argv.end(), {"-c", *container});
    if (spec_flag(spec, "prefix", false)) argv.push_back("--prefix");
  }
  argv.insert(argv.end(), {"--", pod});
  return {};
}

Result<Argv> pod_command(const Json& spec, const LogCommandInputs& inputs) {
  const Json profile = inputs.cluster_profile.value_or(Json());
  Argv argv{get_str_field(profile, "cli").value_or("oc")};
  auto profile_args = cluster_cli_args(profile, inputs.private_kubeconfig_path);
  if (!profile_args) return profile_args.error();
  argv.insert(argv.end(), profile_args->begin(), profile_args->end());
  argv.push_back("logs");
  if (spec_flag(spec, "follow", true)) argv.push_back("-f");
  if (auto ns = get_str_field(spec, "namespace")) argv.insert(argv.end(), {"-n", *ns});
  if (inputs.resume_time) {
    argv.push_back("--since-time=" + *inputs.resume_time);
  } else {
    argv.push_back("--tail=" + std::to_string(read_int_option(spec, "tail").value_or(-1)));
    if (auto since = get_str_field(spec, "since")) argv.push_back("--since=" + *since);
  }
  if (spec_flag(spec, "previous", false)) argv.push_back("--previous");
  if (inputs.stamp_lines || spec_flag(spec, "timestamps", false)) argv.push_back("--timestamps");
  if (auto selected = append_pod_selection(argv, spec); !selected) return selected.error();
  return argv;
}

}  // namespace

Result<std::vector<std::string>> build_log_command(const Json& spec, const LogCommandInputs& inputs) {
  auto kind = get_str_field(spec, "kind");
  if (kind == "docker") return docker_command(spec, inputs);
  if (kind == "k8s") return pod_command(spec, inputs);
  return Argv{};
}

}  // namespace velmora
