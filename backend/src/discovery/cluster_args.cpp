#include "discovery/cluster_args.h"

#include "base/json_fields.h"

namespace velmora {
namespace {

constexpr const char* kEntryName = "velmora";
constexpr const char* kMask = "••••••";

bool insecure(const Json& profile) {
  const Json* flag = find_member(profile, "insecure");
  return flag != nullptr && flag->is_boolean() && flag->get<bool>();
}

}  // namespace

bool needs_private_kubeconfig(const Json& profile) { return get_str_field(profile, "token").has_value(); }

Result<std::vector<std::string>> cluster_cli_args(const Json& profile, const std::string& private_kubeconfig_path) {
  std::vector<std::string> args;
  if (!profile.is_object()) return args;
  if (needs_private_kubeconfig(profile)) {
    if (!get_str_field(profile, "server")) return Error("The cluster has a token but no API server");
    return std::vector<std::string>{"--kubeconfig", private_kubeconfig_path};
  }
  for (const char* key : {"kubeconfig", "context", "server"}) {
    if (auto value = get_str_field(profile, key)) {
      args.push_back(std::string("--") + key);
      args.push_back(std::move(*value));
    }
  }
  if (insecure(profile)) args.emplace_back("--insecure-skip-tls-verify=true");
  return args;
}

Json private_kubeconfig(const Json& profile) {
  Json cluster = {{"server", get_str_field(profile, "server").value_or("")}};
  if (insecure(profile)) cluster["insecure-skip-tls-verify"] = true;
  return Json{
      {"apiVersion", "v1"},
      {"kind", "Config"},
      {"clusters", Json::array({{{"name", kEntryName}, {"cluster", cluster}}})},
      {"users", Json::array({{{"name", kEntryName},
                              {"user", {{"token", get_str_field(profile, "token").value_or("")}}}}})},
      {"contexts", Json::array({{{"name", kEntryName},
                                 {"context", {{"cluster", kEntryName}, {"user", kEntryName}}}}})},
      {"current-context", kEntryName},
  };
}

std::vector<std::string> mask_token_arguments(std::vector<std::string> argv) {
  constexpr std::string_view kJoined = "--token=";
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (argv[i] == "--token" && i + 1 < argv.size()) {
      argv[++i] = kMask;
    } else if (argv[i].starts_with(kJoined)) {
      argv[i] = std::string(kJoined) + kMask;
    }
  }
  return argv;
}

}  // namespace velmora
