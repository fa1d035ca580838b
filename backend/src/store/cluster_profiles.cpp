#include "store/cluster_profiles.h"

#include "base/json_fields.h"
#include "store/secrets.h"
#include "store/settings_document.h"

namespace velmora {

std::optional<Json> get_cluster(const SettingsStore& store, std::string_view id) {
  auto profile = find_by_id(store.document, "clusters", id);
  if (!profile) return std::nullopt;
  profile->erase("token");
  if (get_str_field(*profile, "authMode") == "token") {
    if (auto token = read_secret(store, id, "token")) (*profile)["token"] = std::move(*token);
  }
  return profile;
}

}  // namespace velmora
