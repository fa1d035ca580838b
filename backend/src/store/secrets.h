#pragma once
// Stored secrets: secrets["<id>:<kind>"] = {"enc": Base64 of the protected blob, "v": "ss-aesgcm1"}.
// A secret that cannot be protected lives in `secret_cache` for this run only; it is never
// written in clear. The caller holds the settings lock; none of these saves.

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "store/settings_store.h"

namespace velmora {

std::string secret_key(std::string_view id, std::string_view kind);

// A non-empty text is protected and stored (or, when that fails, kept in memory only);
// nothing or "" removes the secret.
void set_secret(SettingsStore& store, std::string_view id, std::string_view kind,
                std::optional<std::string_view> text);

// The cached text, else the stored secret decrypted; nothing on any failure. Caches nothing.
std::optional<std::string> read_secret(const SettingsStore& store, std::string_view id, std::string_view kind);

// Whether a secret is cached or stored; nothing is decrypted.
bool has_secret(const SettingsStore& store, std::string_view id, std::string_view kind);

// Removes every secret of `id` ("<id>:" keys) from the document and the cache.
void remove_secrets(SettingsStore& store, std::string_view id);

// The `secrets` object for changing it; a value of another kind is replaced by {} first.
Json& get_secrets_object(SettingsStore& store);

}  // namespace velmora
