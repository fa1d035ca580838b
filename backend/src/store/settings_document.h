#pragma once
// Operations on the settings document. The caller holds the settings lock; none of them saves.

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "store/settings_store.h"

namespace velmora {

// Fills the top-level keys every reader expects: the four lists and four objects replace a
// missing, null, boolean, number or text value (a list or object of either kind stays);
// `highlightRules` and `session` become null only when missing. Other keys stay untouched.
void complete_settings(Json& document);

// A copy of the list under `key`; empty when the key is missing or holds no list.
Json get_list(const Json& document, std::string_view key);

// A copy of the first object of the list whose `id` is the text `id`, byte for byte.
std::optional<Json> find_by_id(const Json& document, std::string_view list_key, std::string_view id);

// Replaces the first object with the item's id (its `id` text, else "") or appends the item.
void upsert_by_id(SettingsStore& store, const std::string& list_key, Json item);

// Removes every object whose `id` is `id`; entries that are not objects stay.
void remove_by_id(SettingsStore& store, const std::string& list_key, std::string_view id);

// Sets one top-level key, replacing its value whole.
void set_setting(SettingsStore& store, const std::string& key, Json value);

// `prefix` + "-" + 8 random lower-case hexadecimal digits (from a version-4 UUID).
std::string new_profile_id(std::string_view prefix);

}  // namespace velmora
