/*
 * Builds cluster records from settings entries and, for token logins, adds the separately stored
 * token. read_cluster_profile works from the JSON alone and leaves the token unset; get_cluster
 * finds the entry by id, calls it, and then consults the secret store only if the mode asks for
 * it.
 */
#include "store/cluster_profiles.h"

#include "base/json_fields.h"
#include "store/secrets.h"
#include "store/settings_document.h"

namespace velmora {
namespace {

ClusterAuth read_auth(const Json& profile) {
  auto mode = get_str_field(profile, "authMode");
  if (!mode || *mode == "current") return ClusterAuth::current;
  return *mode == "token" ? ClusterAuth::token : ClusterAuth::other;
}

}  // namespace

std::string tool_name(ClusterTool tool) { return tool == ClusterTool::kubectl ? "kubectl" : "oc"; }

ClusterProfile read_cluster_profile(const Json& profile) {
  ClusterProfile read;
  // An absent `cli` compares unequal to the text, so it gives oc just as an unknown name does.
  read.tool = get_str_field(profile, "cli") == "kubectl" ? ClusterTool::kubectl : ClusterTool::oc;
  read.auth = read_auth(profile);
  read.host = get_str_field(profile, "via").value_or("local");
  read.kubeconfig = get_str_field(profile, "kubeconfig");
  read.context = get_str_field(profile, "context");
  read.server = get_str_field(profile, "server");
  read.insecure = read_bool_option(profile, "insecure").value_or(false);
  read.program = tool_name(read.tool);
  return read;
}

std::optional<ClusterProfile> get_cluster(const SettingsStore& store, std::string_view id) {
  auto entry = find_by_id(store.document, "clusters", id);
  if (!entry) return std::nullopt;
  ClusterProfile profile = read_cluster_profile(*entry);
  // A token profile without a usable stored token is still returned, with `token` unset, so
  // callers must handle that case.
  if (profile.auth == ClusterAuth::token) {
    // An empty stored token counts as none, as an empty text does everywhere else.
    if (auto token = read_secret(store, id, "token"); token && !token->empty()) profile.token = std::move(*token);
  }
  return profile;
}

}  // namespace velmora
