#pragma once
// The SSH layer's shared state: over what every connect draws on (connect_context.h), the pool
// of authenticated connections per profile, the profiles' generations and the per-profile
// connect locks. Owned by the application state and shared with every running user of SSH.
//
// Thread-safety: any thread. Each map has its own plain mutex, held for one short step and never
// together with another; the per-profile connect lock is asynchronous and held across waits.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/runtime.h"
#include "ssh/connect_context.h"
#include "ssh/host_bridge.h"
#include "ssh/session_lease.h"

namespace velmora {

class SshContext;

// How a new session is made for a profile: connect_session, or a stand-in in tests.
using SessionConnector = std::function<Task<Result<std::shared_ptr<PooledSession>>>(
    std::shared_ptr<SshContext>, std::string profile_id)>;

class SshContext : public ConnectContext, public std::enable_shared_from_this<SshContext> {
 public:
  static constexpr std::uint64_t kMaxUsersPerSession = 8;

  explicit SshContext(std::shared_ptr<HostBridge> bridge);
  // `connector` empty: connect_session.
  SshContext(std::shared_ptr<HostBridge> bridge, SshTimings timings,
             SessionConnector connector = {});

  const SessionConnector& connector() const { return connector_; }

  // Forgets the profile's typed credentials, takes its sessions out of the pool and
  // disconnects them in the background. Never fails, never waits. Leased sessions keep their
  // holders, but their channels end.
  void drop_profile_sessions(const std::string& profile_id);

  // Raised by every drop_profile_sessions.
  std::uint64_t generation(const std::string& profile_id) override;
  // get_session on this context.
  Task<Result<SessionLease>> lease_session(std::string profile_id) override;

  // The pool, for get_session.
  std::shared_ptr<AsyncMutex> connect_lock(const std::string& profile_id);
  // Sweeps the profile's closed sessions, then leases the first one with room.
  std::optional<SessionLease> lease_pooled(const std::string& profile_id);
  // Leases a new session and appends it to the pool unless its generation is stale.
  SessionLease admit(const std::string& profile_id, std::shared_ptr<PooledSession> session);
  // The users of each pooled session of the profile, in pool order (for diagnostics and tests).
  std::vector<std::uint64_t> pooled_users(const std::string& profile_id);

 private:
  SessionConnector connector_;

  std::mutex sessions_mutex_;
  std::map<std::string, std::vector<std::shared_ptr<PooledSession>>> sessions_;
  std::map<std::string, std::uint64_t> generations_;  // with sessions_

  std::mutex connect_locks_mutex_;
  std::map<std::string, std::shared_ptr<AsyncMutex>> connect_locks_;
};

// A lease on a pooled session of the profile, connecting a new one when none has room. Errors
// are connect_session's, unchanged. Abandoning it leaves the pool as it was.
Task<Result<SessionLease>> get_session(std::shared_ptr<SshContext> context, std::string profile_id);

}  // namespace velmora
