#include "store/settings_view.h"

#include "store/secrets.h"
#include "store/settings_document.h"

namespace velmora {
namespace {

struct Flag {
  const char* name;
  const char* kind;
};

// Each entry with its secret flags. Secret members that only a hand-edited file can hold are
// left out; entries that are neither object nor null cannot carry flags and pass unchanged.
Json with_flags(const SettingsStore& store, Json list, std::initializer_list<Flag> flags) {
  for (auto& entry : list) {
    if (entry.is_null()) entry = Json::object();
    if (!entry.is_object()) continue;
    for (const char* secret_member : {"token", "password", "passphrase"}) entry.erase(secret_member);
    const Json* id = find_member(entry, "id");
    std::string owner = id != nullptr && id->is_string() ? id->get<std::string>() : std::string();
    for (const auto& flag : flags) entry[flag.name] = has_secret(store, owner, flag.kind);
  }
  return list;
}

}  // namespace

Json build_settings_view(const SettingsStore& store) {
  Json view = Json::object();
  view["sshProfiles"] = with_flags(store, get_list(store.document, "sshProfiles"),
                                   {{"hasPassword", "password"}, {"hasPassphrase", "passphrase"}});
  view["clusters"] = with_flags(store, get_list(store.document, "clusters"), {{"hasToken", "token"}});
  for (const char* key : {"highlightRules", "filterPresets", "favorites", "knownHosts", "tools", "ui", "session"}) {
    const Json* value = find_member(store.document, key);
    view[key] = value != nullptr ? *value : Json(nullptr);
  }
  view["canEncrypt"] = store.protector != nullptr && store.protector->can_encrypt();
  return view;
}

}  // namespace velmora
