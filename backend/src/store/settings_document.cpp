/*
 * Works on the settings document as plain JSON: it fills in missing top-level values and finds,
 * replaces or removes list entries by id. Changes to a list are made on a copy, which set_setting
 * then puts in place whole. An entry without a text id matches nothing, so it is neither found nor
 * removed.
 */
#include "store/settings_document.h"

#include "base/random.h"

namespace velmora {
namespace {

bool id_matches(const Json& entry, std::string_view id) {
  const Json* entry_id = find_member(entry, "id");
  return entry_id != nullptr && entry_id->is_string() &&
         entry_id->get_ref<const std::string&>() == id;
}

std::string id_of(const Json& item) {
  const Json* id = find_member(item, "id");
  return id != nullptr && id->is_string() ? id->get<std::string>() : std::string();
}

}  // namespace

void complete_settings(Json& document) {
  static constexpr const char* kLists[] = {"sshProfiles", "clusters", "filterPresets", "favorites"};
  static constexpr const char* kObjects[] = {"knownHosts", "secrets", "tools", "ui"};
  // Either kind passes: an object under "clusters" stays, and get_list later reads it as an empty
  // list.
  auto holds_collection = [&](const char* key) {
    auto it = document.find(key);
    return it != document.end() && (it->is_array() || it->is_object());
  };
  for (const char* key : kLists) {
    if (!holds_collection(key)) document[key] = Json::array();
  }
  for (const char* key : kObjects) {
    if (!holds_collection(key)) document[key] = Json::object();
  }
  for (const char* key : {"highlightRules", "session"}) {
    if (!document.contains(key)) document[key] = nullptr;
  }
}

Json get_list(const Json& document, std::string_view key) {
  const Json* list = find_member(document, key);
  return list != nullptr && list->is_array() ? *list : Json::array();
}

std::optional<Json> find_by_id(const Json& document, std::string_view list_key, std::string_view id) {
  const Json* list = find_member(document, list_key);
  if (list == nullptr || !list->is_array()) return std::nullopt;
  for (const auto& entry : *list) {
    if (id_matches(entry, id)) return entry;
  }
  return std::nullopt;
}

void upsert_by_id(SettingsStore& store, const std::string& list_key, Json item) {
  Json list = get_list(store.document, list_key);
  // Taken before the item is moved away. Without a text id this is "", which matches only an entry
  // whose id is the empty text.
  std::string id = id_of(item);
  bool replaced = false;
  for (auto& entry : list) {
    if (id_matches(entry, id)) {
      entry = std::move(item);
      replaced = true;
      break;
    }
  }
  if (!replaced) list.push_back(std::move(item));
  set_setting(store, list_key, std::move(list));
}

void remove_by_id(SettingsStore& store, const std::string& list_key, std::string_view id) {
  Json kept = Json::array();
  // get_list gives a copy, so moving entries out of it leaves the document unchanged until
  // set_setting.
  for (auto& entry : get_list(store.document, list_key)) {
    if (!id_matches(entry, id)) kept.push_back(std::move(entry));
  }
  set_setting(store, list_key, std::move(kept));
}

void set_setting(SettingsStore& store, const std::string& key, Json value) {
  if (!store.document.is_object()) store.document = Json::object();
  store.document[key] = std::move(value);
}

std::string new_profile_id(std::string_view prefix) {
  // The first 8 characters of a UUID come before its first dash and its version digit, so "ssh"
  // could give "ssh-1a2b3c4d".
  return std::string(prefix) + "-" + new_uuid_v4().substr(0, 8);
}

}  // namespace velmora
