/*
 * Turns a cluster profile into tool arguments along one of two paths, split by whether it carries
 * a token. A token profile yields just the path of a private kubeconfig, whose content
 * private_kubeconfig builds; other profiles yield their own options. The masking function is
 * separate and works on any finished argument list.
 */
#include "discovery/cluster_args.h"

#include <utility>


namespace velmora {
namespace {

constexpr const char* kEntryName = "velmora";
constexpr const char* kMask = "••••••";

}  // namespace

bool needs_private_kubeconfig(const ClusterProfile& profile) { return profile.token.has_value(); }

Result<std::vector<std::string>> cluster_cli_args(const ClusterProfile& profile,
                                                  const std::string& private_kubeconfig_path) {
  if (needs_private_kubeconfig(profile)) {
    if (!profile.server) return Error("The cluster has a token but no API server");
    return std::vector<std::string>{"--kubeconfig", private_kubeconfig_path};
  }
  std::vector<std::string> args;
  // The pairs hold references into the profile and fix the option order. With only context "dev"
  // and server "S" set, the result is "--context" "dev" "--server" "S".
  const std::pair<const char*, const std::optional<std::string>&> options[] = {
      {"--kubeconfig", profile.kubeconfig}, {"--context", profile.context}, {"--server", profile.server}};
  for (const auto& [option, value] : options) {
    if (value) args.insert(args.end(), {option, *value});
  }
  if (profile.insecure) args.emplace_back("--insecure-skip-tls-verify=true");
  return args;
}

Json private_kubeconfig(const ClusterProfile& profile) {
  // A missing server becomes an empty string here; the refusal of such a profile comes from
  // cluster_cli_args.
  Json cluster = {{"server", profile.server.value_or("")}};
  if (profile.insecure) cluster["insecure-skip-tls-verify"] = true;
  // The context finds its cluster and user by name, so the same entry name must appear in all of
  // these places.
  return Json{
      {"apiVersion", "v1"},
      {"kind", "Config"},
      {"clusters", Json::array({{{"name", kEntryName}, {"cluster", cluster}}})},
      {"users", Json::array({{{"name", kEntryName},
                              {"user", {{"token", profile.token.value_or("")}}}}})},
      {"contexts", Json::array({{{"name", kEntryName},
                                 {"context", {{"cluster", kEntryName}, {"user", kEntryName}}}}})},
      {"current-context", kEntryName},
  };
}

std::vector<std::string> mask_token_arguments(std::vector<std::string> argv) {
  constexpr std::string_view kJoined = "--token=";
  for (std::size_t i = 0; i < argv.size(); ++i) {
    // A final "--token" with no word after it stays as it is.
    if (argv[i] == "--token" && i + 1 < argv.size()) {
      argv[++i] = kMask;
    } else if (argv[i].starts_with(kJoined)) {
      argv[i] = std::string(kJoined) + kMask;
    }
  }
  return argv;
}

}  // namespace velmora
