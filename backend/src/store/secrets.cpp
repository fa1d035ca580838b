/*
 * Keeps secrets in the settings document, with a memory cache for those that could not be
 * encrypted. One "id:kind" key names the JSON entry and the cache entry and also serves as the
 * encryption context, so a blob copied under another key doesn't decrypt. Writing leaves a secret
 * in one of the two places, and reading tries the cache first.
 */
#include "store/secrets.h"

#include "base/base64.h"
#include "base/text.h"

namespace velmora {
namespace {

constexpr const char* kScheme = "ss-aesgcm1";

const Json* stored_secrets(const SettingsStore& store) {
  const Json* secrets = find_member(store.document, "secrets");
  return secrets != nullptr && secrets->is_object() ? secrets : nullptr;
}

}  // namespace

std::string secret_key(std::string_view id, std::string_view kind) {
  return std::string(id) + ":" + std::string(kind);
}

Json& get_secrets_object(SettingsStore& store) {
  if (!store.document.is_object()) store.document = Json::object();
  Json& secrets = store.document["secrets"];
  if (!secrets.is_object()) secrets = Json::object();
  return secrets;
}

void set_secret(SettingsStore& store, std::string_view id, std::string_view kind,
                std::optional<std::string_view> text) {
  std::string key = secret_key(id, kind);
  // Otherwise an old cached text would hide the new stored value from read_secret.
  store.secret_cache.erase(key);
  Json& secrets = get_secrets_object(store);
  if (!text || text->empty()) {
    secrets.erase(key);
    return;
  }
  auto blob = store.protector ? store.protector->protect(*text, key)
                              : Result<std::string>(Error("No protector"));
  if (!blob) {
    // An older blob must go as well, or the next run, with an empty cache, would read the outdated
    // secret.
    secrets.erase(key);
    store.secret_cache[key] = std::string(*text);
    return;
  }
  secrets[key] = Json{{"enc", base64_encode(*blob)}, {"v", kScheme}};
}

std::optional<std::string> read_secret(const SettingsStore& store, std::string_view id, std::string_view kind) {
  std::string key = secret_key(id, kind);
  if (auto cached = store.secret_cache.find(key); cached != store.secret_cache.end()) return cached->second;
  const Json* secrets = stored_secrets(store);
  const Json* entry = secrets ? find_member(*secrets, key) : nullptr;
  const Json* enc = entry ? find_member(*entry, "enc") : nullptr;
  if (enc == nullptr || !enc->is_string() || !store.protector) return std::nullopt;
  auto blob = base64_decode(enc->get_ref<const std::string&>());
  if (!blob) return std::nullopt;
  auto plain = store.protector->unprotect(*blob, key);
  if (!plain || !is_valid_utf8(*plain)) return std::nullopt;
  return plain;
}

bool has_secret(const SettingsStore& store, std::string_view id, std::string_view kind) {
  std::string key = secret_key(id, kind);
  if (store.secret_cache.contains(key)) return true;
  const Json* secrets = stored_secrets(store);
  // An entry counts even when read_secret could not decrypt it.
  return secrets != nullptr && secrets->contains(key);
}

void remove_secrets(SettingsStore& store, std::string_view id) {
  // The colon is part of the prefix, so removing "a-1" takes "a-1:password" but leaves
  // "a-12:password".
  std::string prefix = std::string(id) + ":";
  auto owned = [&](const std::string& key) { return key.starts_with(prefix); };
  Json& secrets = get_secrets_object(store);
  for (auto it = secrets.begin(); it != secrets.end();) {
    // erase already returns the following position, so only a kept entry needs std::next.
    it = owned(it.key()) ? secrets.erase(it) : std::next(it);
  }
  std::erase_if(store.secret_cache, [&](const auto& entry) { return owned(entry.first); });
}

}  // namespace velmora
