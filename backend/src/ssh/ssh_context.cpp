#include "ssh/ssh_context.h"

#include <openssl/crypto.h>

#include "ssh/connect_session.h"

namespace velmora {

SessionLease::SessionLease(std::shared_ptr<PooledSession> session) : session_(std::move(session)) {
  session_->users.fetch_add(1);
}

SessionLease& SessionLease::operator=(SessionLease&& other) noexcept {
  if (this != &other) {
    release();
    session_ = std::move(other.session_);
  }
  return *this;
}

SessionLease::~SessionLease() { release(); }

SshConnection& SessionLease::client() const { return *session_->client; }

void SessionLease::release() {
  if (auto session = std::exchange(session_, nullptr)) session->users.fetch_sub(1);
}

SshContext::SshContext(std::shared_ptr<HostBridge> bridge)
    : SshContext(std::move(bridge), SshTimings{}) {}

SshContext::SshContext(std::shared_ptr<HostBridge> bridge, SshTimings timings,
                       SessionConnector connector)
    : bridge_(std::move(bridge)), timings_(timings), connector_(std::move(connector)) {
  if (!connector_) connector_ = &connect_session;
}

void SshContext::drop_profile_sessions(const std::string& profile_id) {
  forget_credentials_with_prefix(profile_id + ":");
  std::vector<std::shared_ptr<PooledSession>> dropped;
  {
    std::lock_guard lock(sessions_mutex_);
    ++generations_[profile_id];
    if (auto it = sessions_.find(profile_id); it != sessions_.end()) {
      dropped = std::move(it->second);
      sessions_.erase(it);
    }
  }
  for (const auto& session : dropped) {
    if (session->client) session->client->disconnect();
  }
}

std::uint64_t SshContext::generation(const std::string& profile_id) {
  std::lock_guard lock(sessions_mutex_);
  auto it = generations_.find(profile_id);
  return it == generations_.end() ? 0 : it->second;
}

std::shared_ptr<AsyncMutex> SshContext::connect_lock(const std::string& profile_id) {
  std::lock_guard lock(connect_locks_mutex_);
  auto& entry = connect_locks_[profile_id];
  if (!entry) entry = std::make_shared<AsyncMutex>();
  return entry;
}

std::optional<SessionLease> SshContext::lease_pooled(const std::string& profile_id) {
  std::vector<std::shared_ptr<PooledSession>> swept;  // destroyed after the lock is released
  std::lock_guard lock(sessions_mutex_);
  auto& list = sessions_[profile_id];
  for (auto it = list.begin(); it != list.end();) {
    if ((*it)->closed()) {
      swept.push_back(std::move(*it));
      it = list.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& session : list) {
    if (session->users.load() < kMaxUsersPerSession) return SessionLease(session);
  }
  return std::nullopt;
}

SessionLease SshContext::admit(const std::string& profile_id,
                               std::shared_ptr<PooledSession> session) {
  SessionLease lease(session);
  std::lock_guard lock(sessions_mutex_);
  auto generation = generations_.find(profile_id);
  std::uint64_t current = generation == generations_.end() ? 0 : generation->second;
  if (session->generation == current) sessions_[profile_id].push_back(std::move(session));
  return lease;
}

std::vector<std::uint64_t> SshContext::pooled_users(const std::string& profile_id) {
  std::lock_guard lock(sessions_mutex_);
  std::vector<std::uint64_t> users;
  if (auto it = sessions_.find(profile_id); it != sessions_.end()) {
    for (const auto& session : it->second) users.push_back(session->users.load());
  }
  return users;
}

std::optional<std::string> SshContext::cached_credential(const std::string& key) {
  std::lock_guard lock(credentials_mutex_);
  auto it = credential_cache_.find(key);
  if (it == credential_cache_.end()) return std::nullopt;
  return it->second;
}

void SshContext::cache_credential(const std::string& key, std::string value) {
  std::lock_guard lock(credentials_mutex_);
  credential_cache_[key] = std::move(value);
}

void SshContext::forget_credentials_with_prefix(const std::string& prefix) {
  std::lock_guard lock(credentials_mutex_);
  for (auto it = credential_cache_.lower_bound(prefix);
       it != credential_cache_.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
    OPENSSL_cleanse(it->second.data(), it->second.size());
    it = credential_cache_.erase(it);
  }
}

Task<Result<SessionLease>> get_session(std::shared_ptr<SshContext> context,
                                       std::string profile_id) {
  auto lock = context->connect_lock(profile_id);
  auto guard = co_await lock->lock();
  if (auto lease = context->lease_pooled(profile_id)) co_return std::move(*lease);
  auto connected = co_await context->connector()(context, profile_id);
  if (!connected) co_return std::move(connected).error();
  co_return context->admit(profile_id, std::move(*connected));
}

}  // namespace velmora
