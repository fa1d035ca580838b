/*
 * Hands out leases on authenticated sessions, reusing a pooled one with room before connecting
 * anew. A request goes through get_session: it takes the profile's connect lock, tries
 * lease_pooled, and only then runs the connector and passes the result to admit. Dropping a
 * profile empties its pool and raises its generation, which admit compares with the session's own.
 */
#include "ssh/ssh_context.h"

#include "ssh/connect_session.h"

namespace velmora {

SshContext::SshContext(std::shared_ptr<HostBridge> bridge)
    : SshContext(std::move(bridge), SshTimings{}) {}

SshContext::SshContext(std::shared_ptr<HostBridge> bridge, SshTimings timings,
                       SessionConnector connector)
    : ConnectContext(std::move(bridge), timings), connector_(std::move(connector)) {
  if (!connector_) connector_ = &connect_session;
}

void SshContext::drop_profile_sessions(const std::string& profile_id) {
  forget_credentials_with_prefix(profile_id + ":");
  std::vector<std::shared_ptr<PooledSession>> dropped;
  {
    std::lock_guard lock(sessions_mutex_);
    // The generation rises under the same lock that empties the pool, so a connect already under
    // way cannot slip its session in afterwards. For example, it starts at generation 0, the drop
    // makes it 1, and admit then leases the session without pooling it.
    ++generations_[profile_id];
    if (auto it = sessions_.find(profile_id); it != sessions_.end()) {
      dropped = std::move(it->second);
      sessions_.erase(it);
    }
  }
  // Disconnecting happens after the block above has let go of the pool mutex, so other profiles'
  // lookups do not wait for it.
  for (const auto& session : dropped) {
    if (session->client) session->client->disconnect();
  }
}

std::uint64_t SshContext::generation(const std::string& profile_id) {
  std::lock_guard lock(sessions_mutex_);
  auto it = generations_.find(profile_id);
  return it == generations_.end() ? 0 : it->second;
}

Task<Result<SessionLease>> SshContext::lease_session(std::string profile_id) {
  return get_session(shared_from_this(), std::move(profile_id));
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
    // The count is checked and raised under the pool mutex, so two callers cannot both take the
    // last place. A session with 7 users is leased and reaches 8; the next caller passes over it.
    if (session->users.load() < kMaxUsersPerSession) return SessionLease(session);
  }
  return std::nullopt;
}

SessionLease SshContext::admit(const std::string& profile_id,
                               std::shared_ptr<PooledSession> session) {
  // Counted before the session enters the pool, so the caller's place is already taken when others
  // can find it.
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

Task<Result<SessionLease>> get_session(std::shared_ptr<SshContext> context,
                                       std::string profile_id) {
  auto lock = context->connect_lock(profile_id);
  // The guard is held through the connect. Callers that waited for it look in the pool afterwards
  // and can share the session just made instead of each opening their own.
  auto guard = co_await lock->lock();
  if (auto lease = context->lease_pooled(profile_id)) co_return std::move(*lease);
  auto connected = co_await context->connector()(context, profile_id);
  if (!connected) co_return std::move(connected).error();
  co_return context->admit(profile_id, std::move(*connected));
}

}  // namespace velmora
