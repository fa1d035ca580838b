/*
 * Keeps typed credentials and digests of refused secrets in two maps under one mutex. Forgetting a
 * profile's credentials leaves its digests alone, so a refused password stays known as refused
 * after its cached copy is gone.
 */
#include "ssh/connect_context.h"

#include <openssl/crypto.h>

#include "base/sha256.h"

namespace velmora {

ConnectContext::ConnectContext(std::shared_ptr<HostBridge> bridge, SshTimings timings)
    : bridge_(std::move(bridge)), timings_(timings) {}

std::optional<std::string> ConnectContext::cached_credential(const std::string& key) {
  std::lock_guard lock(credentials_mutex_);
  auto it = credential_cache_.find(key);
  if (it == credential_cache_.end()) return std::nullopt;
  return it->second;
}

void ConnectContext::cache_credential(const std::string& key, std::string value) {
  std::lock_guard lock(credentials_mutex_);
  credential_cache_[key] = std::move(value);
}

void ConnectContext::forget_credentials_with_prefix(const std::string& prefix) {
  std::lock_guard lock(credentials_mutex_);
  // The map is ordered, so keys sharing a prefix are neighbours: for "a:" the walk starts at the
  // first such key and ends at the first other one.
  for (auto it = credential_cache_.lower_bound(prefix);
       it != credential_cache_.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
    // Wiped first, because erase frees the memory without clearing it.
    OPENSSL_cleanse(it->second.data(), it->second.size());
    it = credential_cache_.erase(it);
  }
}

void ConnectContext::note_refused_secret(const std::string& key, std::string_view secret) {
  std::lock_guard lock(credentials_mutex_);
  // One digest per key: a later refusal replaces the earlier one.
  refused_digests_[key] = sha256_digest(secret);
}

bool ConnectContext::is_refused_secret(const std::string& key, std::string_view secret) {
  std::string digest = sha256_digest(secret);
  std::lock_guard lock(credentials_mutex_);
  auto it = refused_digests_.find(key);
  return it != refused_digests_.end() && it->second == digest;
}

}  // namespace velmora
